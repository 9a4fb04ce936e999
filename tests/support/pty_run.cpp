// The tests' checks on how a run in the pseudo-terminal ended (see pty_run.h).
#include "support/pty_run.h"

#include "support/screen_texts.h"

namespace testing_support {

std::string screen_report(const PtyRun& run) {
    return std::string(run.running() ? "the program still runs" : "the program has ended") + " (" +
           describe_terminal(run.options()) + "); the screen:\n" + screen_rows(run.screen());
}

::testing::AssertionResult comes_to(PtyRun& run, const std::function<bool(const VtermScreen&)>& condition,
                                    std::string_view what, std::chrono::milliseconds timeout) {
    if (run.wait_for(condition, timeout)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no " << what << " within " << timeout.count() << " ms; "
                                         << screen_report(run);
}

::testing::AssertionResult shows_text(PtyRun& run, int row, std::string_view text, std::chrono::milliseconds timeout) {
    const std::string shown = seen(text);
    return comes_to(
        run, [&](const VtermScreen& s) { return s.row_text(row).find(shown) != std::string::npos; },
        "\"" + shown + "\" on row " + std::to_string(row), timeout);
}

::testing::AssertionResult shows_frame(PtyRun& run, int row, std::string_view text, std::chrono::milliseconds timeout) {
    const std::string shown = seen(text);
    if (run.wait_for_frame([&](const VtermScreen& s) { return s.row_text(row).find(shown) != std::string::npos; }, timeout)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no whole frame with \"" << shown << "\" on row " << row << " within "
                                         << timeout.count() << " ms; " << screen_report(run);
}

::testing::AssertionResult shows_text(PtyRun& run, std::string_view text, std::chrono::milliseconds timeout) {
    const std::string shown = seen(text);
    return comes_to(run, [&](const VtermScreen& s) { return s.contains(shown); }, "\"" + shown + "\" on any row", timeout);
}

::testing::AssertionResult ended_with_status_0(PtyRun& run) {
    const auto status = run.wait_exit();
    // The program is still running in this case; the PtyRun destructor ends it.
    if (!status) return ::testing::AssertionFailure() << "the program did not end";
    if (!status->exited || status->code != 0)
        return ::testing::AssertionFailure() << "the program " << describe(*status);
    return ::testing::AssertionSuccess();
}

std::string terminal_settings_change(const PtyRun& run) {
    // termios_after is empty while the program runs as well as when reading the settings failed,
    // so call this after the end has been waited for.
    if (!run.termios_after()) return "the settings were not read back";
    return termios_difference(run.termios_before(), *run.termios_after());
}

std::string left_behind(VtermScreen& screen) {
    std::string problems;
    if (!screen.cursor_visible()) problems += "the cursor is hidden; ";
    if (screen.cursor_shape() != TerminalCursorShape::Block) problems += "the cursor shape is not the terminal's own; ";
    const int row = screen.cursor_row(), column = screen.cursor_column();
    screen.feed("X");
    const auto cell = screen.cell(row, column);
    if (!cell.foreground.is_default || !cell.background.is_default || cell.blink)
        problems += "text written now is not in the terminal's own colors (" + screen.describe(row, column) + ")";
    return problems;
}

}  // namespace testing_support
