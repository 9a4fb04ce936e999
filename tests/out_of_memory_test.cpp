// Memory that runs out in the middle of a run: the program says so, hands the terminal back
// and ends with status 0, wherever the shortage strikes.
#include <gtest/gtest.h>

#include "support/pty_run.h"
#include "support/sanitizers.h"
#include "support/screen_texts.h"

namespace {

using testing_support::ExitStatus;
using testing_support::kAddressSanitizer;
using testing_support::PtyRun;
using testing_support::RunOptions;
using testing_support::VtermScreen;

RunOptions failing_after(long allocations) {
    RunOptions options;
    // The program itself may be linked statically, and then never loads a preloaded library.
    options.binary = TMG_DYNAMIC_BINARY;
    options.environment = {{"LD_PRELOAD", TMG_FAILING_MALLOC}, {"TMG_FAIL_MALLOC_AFTER", std::to_string(allocations)}};
    return options;
}

const std::string kTour = "y3\r14\r1\r15\rasnn";
const std::string kMessage = "\r\n" + testing_support::texts::kOutOfMemory;

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(OutOfMemory, AnywhereInAStreamedRunItEndsWithTheMessageAndStatus0) {
    if (kAddressSanitizer) GTEST_SKIP() << "the sanitizers keep their own allocator";
    const auto whole = testing_support::run_streamed(kTour);
    ASSERT_TRUE(whole.status && whole.status->exited && whole.status->code == 0);
    int ran_out_midway = 0;
    for (long n = 0; n < 400; n += 7) {
        const auto run = testing_support::run_streamed(kTour, failing_after(n));
        ASSERT_TRUE(run.status) << n;
        ASSERT_TRUE(run.status->exited && run.status->code == 0) << n << ": " << describe(*run.status) << run.errors;
        if (run.output == whole.output) continue;  // the shortage came after the last allocation
        ASSERT_TRUE(ends_with(run.output, kMessage)) << n << ": ends with \"" << run.output.substr(run.output.size() - 40) << "\"";
        // What came before the message is what a full run writes up to there.
        const std::string before = run.output.substr(0, run.output.size() - kMessage.size());
        EXPECT_EQ(whole.output.compare(0, before.size(), before), 0) << n;
        if (!before.empty()) ++ran_out_midway;
    }
    EXPECT_GT(ran_out_midway, 0) << "no run ran out of memory after its first screen";
}

TEST(OutOfMemory, OnTheTerminalTheScreenAndTheSettingsComeBack) {
    if (kAddressSanitizer) GTEST_SKIP() << "the sanitizers keep their own allocator";
    // Find a shortage that strikes at the color options menu: a run that gets there.
    bool struck = false;
    for (long n = 50; n < 4000 && !struck; n += 10) {
        PtyRun run(failing_after(n));
        if (!run.wait_for_text(23, testing_support::texts::kDisclaimer2, std::chrono::milliseconds(2000))) {
            const auto status = run.wait_exit(std::chrono::seconds(5));
            ASSERT_TRUE(status && status->exited && status->code == 0) << n;
            continue;  // ran out before the first question
        }
        run.send("y");
        const auto status = run.wait_exit(std::chrono::seconds(5));
        if (!status) continue;  // enough memory for the menu: not this one
        ASSERT_TRUE(status->exited && status->code == 0) << n << ": " << describe(*status);
        const VtermScreen& screen = run.screen();
        bool message = false;
        for (int row = 1; row <= 24; ++row) message = message || screen.row_text(row).find(testing_support::texts::kOutOfMemory) != std::string::npos;
        EXPECT_TRUE(message) << n;
        EXPECT_TRUE(screen.cursor_visible()) << n;
        ASSERT_TRUE(run.termios_after()) << n;
        EXPECT_EQ(testing_support::termios_difference(run.termios_before(), *run.termios_after()), "") << n;
        struck = true;
    }
    EXPECT_TRUE(struck) << "no shortage struck between the title and the menu";
}

}  // namespace
