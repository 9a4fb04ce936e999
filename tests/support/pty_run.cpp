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

}  // namespace testing_support
