// The tests' checks on how a run in the pseudo-terminal ended (see pty_run.h).
#include "support/pty_run.h"

namespace testing_support {

::testing::AssertionResult ended_with_status_0(PtyRun& run) {
    const auto status = run.wait_exit();
    if (!status) return ::testing::AssertionFailure() << "the program did not end";
    if (!status->exited || status->code != 0)
        return ::testing::AssertionFailure() << "the program " << describe(*status);
    return ::testing::AssertionSuccess();
}

std::string terminal_settings_change(const PtyRun& run) {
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
