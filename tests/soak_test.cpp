// Long runs of the real program on random input. With no terminal: megabytes of random bytes on
// standard input, and the program must take every one of them, end with status 0 at their end,
// keep its memory flat, and write exactly the texts the console gives for those bytes and
// nothing else. In the pseudo-terminal: random keys in every form (escape sequences whole and
// cut in two, control strings, bursts of typed-ahead text) with resizes in between; afterwards
// the program must still answer its keys, end with status 0 and leave the terminal as it was,
// and everything it wrote must have been glyphs and its own control sequences.
//
// The inputs come from fixed seeds, so a failure can be run again as it was.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "fuzz/terminal_output.h"
#include "guide/screen_flow.h"
#include "support/flow_output.h"
#include "support/memory_device.h"
#include "support/pty_run.h"
#include "support/sanitizers.h"
#include "support/screen_texts.h"
#include "support/vterm_screen.h"

namespace {

using testing_support::shows_text;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing_support::kAddressSanitizer;
using testing_support::VtermScreen;

// The stream soak's size: a few seconds of work in a plain build, less with the sanitizers,
// whose every allocation and access costs many times more.
constexpr std::size_t kStreamBytes = kAddressSanitizer ? (512u << 10) : (2u << 20);
// A run of the program that keeps nothing has this much at its peak, whatever it reads.
constexpr long kMostResidentKiB = 8 * 1024;
// And a long run may not hold more than this beyond a short one.
constexpr long kMostGrowthKiB = 1024;

// --- random input ----------------------------------------------------------------------------

using Random = std::mt19937;

std::size_t pick(Random& random, std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); }
bool chance(Random& random, double p) { return std::bernoulli_distribution(p)(random); }

// Keys that would end the run early: N and n answer the questions with no, and byte 3 is the
// interrupt key at a number prompt. Everything else keeps the program going.
bool ends_the_run(unsigned char b) { return b == 'N' || b == 'n' || b == 3; }

// A line that is never a number: random bytes of every kind but the line ends, then a letter
// that no number has, typed last so that nothing erases it, well below the line's limit.
std::string junk_line(Random& random) {
    std::string line;
    const std::size_t length = pick(random, 120);
    while (line.size() < length) {
        const auto b = static_cast<unsigned char>(pick(random, 256));
        if (b == '\r' || b == '\n' || ends_the_run(b)) continue;
        line += static_cast<char>(b);
    }
    return line + "x\r";
}

// One pass through the color guide as a byte stream: bad lines and good ones at the four
// prompts (now and then a selection above its limit), a few keys on the mini color guide, the
// sample menu, and back. Most of the bytes are the bad lines, at which nothing is written to
// standard output, so the output stays near the size of the input.
std::string stream_pass(Random& random) {
    static constexpr std::string_view kGuideKeys = "AaBbCcDd";
    std::string pass;
    for (int prompt = 0; prompt < 4; ++prompt) {
        for (std::size_t i = pick(random, 12); i > 0; --i) pass += junk_line(random);
        if (chance(random, 0.05)) {
            pass += "99\r";  // above every limit: the pause, then the menu again
            pass += static_cast<char>("x\r "[pick(random, 3)]);
            return pass;
        }
        pass += std::to_string(pick(random, prompt % 2 == 0 ? 8 : 16)) + (chance(random, 0.5) ? "\r" : "\n");
    }
    for (int round = static_cast<int>(pick(random, 3)); round >= 0; --round) {
        for (std::size_t i = pick(random, 6); i > 0; --i) pass += kGuideKeys[pick(random, kGuideKeys.size())];
        pass += chance(random, 0.5) ? "S" : "s";
        pass += round > 0 ? "Y" : "x";  // back to the mini guide, or on to the last question
    }
    pass += chance(random, 0.5) ? "Q" : "q";
    pass += "y";  // another menu
    return pass;
}

std::string stream_input(std::uint32_t seed, std::size_t size) {
    Random random(seed);
    std::string input = "Y";
    while (input.size() < size) input += stream_pass(random);
    return input;
}

::testing::AssertionResult exited_with_status_0(const std::optional<testing_support::ExitStatus>& status) {
    if (!status) return ::testing::AssertionFailure() << "the program did not end in time";
    if (status->exited && status->code == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << testing_support::describe(*status);
}

TEST(StreamSoak, MegabytesOfRandomBytesAreAllTakenWithFlatMemoryAndOnlyTheTextsComeOut) {
    constexpr std::uint32_t kSeed = 20240611;
    const std::string input = stream_input(kSeed, kStreamBytes);
    const testing_support::StreamRun run = testing_support::run_streamed(input, {}, 60s);
    ASSERT_TRUE(exited_with_status_0(run.status)) << "seed " << kSeed;
    EXPECT_EQ(run.taken, input.size()) << "the program stopped reading early";
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(output_check::first_foreign_text(run.output), "");
    // Byte for byte what the console gives for the same input, so every byte was read once,
    // in order, and nothing was lost or invented between the pipe and the console.
    const std::string expected = testing_support::flow_output(input);
    EXPECT_EQ(run.output.size(), expected.size());
    EXPECT_TRUE(run.output == expected) << "the output differs from the console's own";

    if (kAddressSanitizer) return;  // the sanitizers' own bookkeeping grows with every allocation
    EXPECT_LT(run.max_rss_kib, kMostResidentKiB) << "peak resident memory in KiB";
    const testing_support::StreamRun short_run = testing_support::run_streamed(stream_input(kSeed, 64 * 1024), {}, 20s);
    ASSERT_TRUE(exited_with_status_0(short_run.status));
    EXPECT_LT(run.max_rss_kib - short_run.max_rss_kib, kMostGrowthKiB)
        << "a run of " << input.size() << " bytes peaks at " << run.max_rss_kib << " KiB, one of 64 KiB at "
        << short_run.max_rss_kib << " KiB";
}

// --- the terminal soak ---------------------------------------------------------------------

// Key sequences of the terminals the decoder knows, with and without modifiers.
constexpr std::string_view kSequences[] = {
    "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1bOA", "\x1bOD", "\x1b[H", "\x1b[F", "\x1b[1~", "\x1b[4~",
    "\x1b[2~", "\x1b[3~", "\x1b[5~", "\x1b[6~", "\x1bOP", "\x1bOS", "\x1b[15~", "\x1b[24~", "\x1b[1;5C",
    "\x1b[1;5D", "\x1b[1;2A", "\x1b[1;3H", "\x1b[3;5~", "\x1b[Z", "\x1b[[A", "\x1b[a", "\x1bOc", "\x1bOM",
    "\x1bOp", "\x1bOy", "\x1bx", "\x1b" "1", "\x1b-", "\x1b\x7f", "\x1b\r", "\x1b\x1b", "\x1b",
};

// What terminals send unasked or in reply, and garbage: all of it is dropped.
constexpr std::string_view kNoise[] = {
    "\x1b]11;rgb:0000/0000/0000\x07", "\x1b]10;?\x1b\\", "\x1bP1$r0m\x1b\\", "\x1b[?1;2c", "\x1b[12;40R",
    "\x1b[200~", "\x1b[201~", "\x1b[I", "\x1b[O", "\x1b[?2026;2$y", "\x1b[<0;10;5M", "\x1b[M !!",
    "\x1b_Gi=1\x1b\\", "\x1b[99999999999999999999;1H", "\x1b[;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;m",
};

// A burst of key presses for the terminal: one write of the pseudo-terminal's keyboard.
std::string key_burst(Random& random) {
    std::string burst;
    const std::size_t pieces = 1 + pick(random, 8);
    for (std::size_t i = 0; i < pieces; ++i) {
        const std::size_t kind = pick(random, 100);
        if (kind < 35) {
            // A printable character, a glyph in UTF-8 or a control character.
            for (;;) {
                const auto b = static_cast<unsigned char>(pick(random, 128));
                if (b == 0x1b || ends_the_run(b)) continue;
                burst += static_cast<char>(b);
                break;
            }
        } else if (kind < 45) {
            static constexpr std::string_view kGlyphs[] = {"é", "ü", "█", "▒", "╔", "½", "π", "☺", "♥", "¿"};
            burst += kGlyphs[pick(random, std::size(kGlyphs))];
        } else if (kind < 50) {
            burst += static_cast<char>(0x80 + pick(random, 128));  // a byte that is no UTF-8 on its own
        } else if (kind < 75) {
            burst += kSequences[pick(random, std::size(kSequences))];
        } else if (kind < 85) {
            burst += kNoise[pick(random, std::size(kNoise))];
        } else if (kind < 92) {
            burst += std::to_string(pick(random, 20)) + "\r";  // a number, good or above its limit
        } else if (kind < 96) {
            burst += "YyABCDabcdSsQq\r"[pick(random, 15)];
        } else {
            // Typed ahead: a long run of text at once.
            for (std::size_t n = 50 + pick(random, 300); n > 0; --n) {
                const auto b = static_cast<unsigned char>(32 + pick(random, 95));
                if (!ends_the_run(b)) burst += static_cast<char>(b);
            }
        }
    }
    return burst;
}

namespace texts = testing_support::texts;
using testing_support::trimmed;

bool screen_contains(const VtermScreen& s, std::string_view text) {
    for (int row = 1; row <= s.rows(); ++row) {
        if (s.row_text(row).find(text) != std::string::npos) return true;
    }
    return false;
}

std::string screen_text(const VtermScreen& s) {
    std::string all;
    for (int row = 1; row <= s.rows(); ++row) all += s.row_text(row) + "\n";
    return all;
}

// From wherever the random keys left it, the program is taken to its end by the keys its screen
// asks for: the program must still understand them.
void lead_to_the_end(testing_support::PtyRun& run) {
    for (int step = 0; step < 60 && run.running(); ++step) {
        const VtermScreen& s = run.screen();
        std::string keys;
        if (screen_contains(s, "This terminal is")) {
            run.resize(25, 80);
        } else if (screen_contains(s, trimmed(texts::kHitAnyKey))) {
            keys = "x";
        } else if (screen_contains(s, trimmed(texts::kReturnToDos))) {
            keys = "\r";
        } else if (screen_contains(s, trimmed(texts::kGuideKeys.back()))) {
            keys = "Q";
        } else if (screen_contains(s, trimmed(texts::kDisclaimer2)) || screen_contains(s, trimmed(texts::kReturnQuestion)) ||
                   screen_contains(s, trimmed(texts::kAnotherMenu))) {
            keys = "N";
        } else if (screen_contains(s, trimmed(texts::kStartAgain))) {
            keys = "\r";
        } else {
            keys = "\x03";  // at a number prompt the interrupt key ends the program
        }
        const std::string before = screen_text(s);
        run.send(keys);
        run.wait_for([&](const VtermScreen& now) { return screen_text(now) != before; }, 1s);
    }
}

struct TerminalSoak {
    const char* name;
    std::uint32_t seed;
    std::optional<std::string> escdelay;
};

void PrintTo(const TerminalSoak& soak, std::ostream* out) { *out << soak.name << ", seed " << soak.seed; }

class TerminalSoakTest : public ::testing::TestWithParam<TerminalSoak> {};

TEST_P(TerminalSoakTest, RandomKeysAndResizesLeaveAWorkingProgramAndTheTerminalAsItWas) {
    const TerminalSoak& soak = GetParam();
    testing_support::RunOptions options;
    // With no escape delay at all every sequence cut in two is decided at its cut.
    options.escdelay = soak.escdelay;
    testing_support::PtyRun run(options);
    ASSERT_TRUE(shows_text(run, 23, testing_support::texts::kDisclaimer2)) << "the title screen never came";

    Random random(soak.seed);
    static constexpr std::pair<int, int> kSizes[] = {{25, 80}, {30, 100}, {24, 80}, {50, 132}, {20, 60}, {25, 79}, {60, 200}};
    const int bursts = kAddressSanitizer ? 400 : 1500;
    for (int i = 0; i < bursts && run.running(); ++i) {
        if (chance(random, 0.02)) {
            const auto [rows, columns] = kSizes[pick(random, std::size(kSizes))];
            run.resize(rows, columns);
        }
        const std::string burst = key_burst(random);
        if (chance(random, 0.2) && burst.size() > 1) {
            // Cut in two, as two reads of the terminal: a sequence may be split anywhere.
            const std::size_t cut = 1 + pick(random, burst.size() - 1);
            run.send(burst.substr(0, cut));
            run.send(burst.substr(cut));
        } else {
            run.send(burst);
        }
        if (i % 50 == 0) {
            // Let the program catch up now and then, as a typist pauses.
            const std::size_t seen = run.received().size();
            run.wait_for([&](const VtermScreen&) { return run.received().size() > seen; }, 200ms);
        }
    }
    ASSERT_TRUE(run.running()) << "the program ended during the random keys (seed " << soak.seed << ")";

    run.resize(25, 80);
    lead_to_the_end(run);
    const auto status = run.wait_exit();
    ASSERT_TRUE(status.has_value()) << "the program did not come to its end; the screen shows:\n" << screen_text(run.screen());
    EXPECT_EQ(*status, (testing_support::ExitStatus{true, 0, false, 0})) << testing_support::describe(*status);
    ASSERT_TRUE(run.termios_after().has_value());
    EXPECT_EQ(testing_support::termios_difference(run.termios_before(), *run.termios_after()), "");
    EXPECT_TRUE(run.screen().cursor_visible());
    EXPECT_EQ(output_check::first_foreign_output(testing_support::drawn_output(run.received())), "") << "seed " << soak.seed;
}

INSTANTIATE_TEST_SUITE_P(Runs, TerminalSoakTest,
                         ::testing::Values(TerminalSoak{"DefaultEscapeDelay", 7, std::nullopt},
                                           TerminalSoak{"NoEscapeDelay", 11, std::string("0")}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
