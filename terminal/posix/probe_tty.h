// The start-up queries on a real terminal: written, answered, decided. The one piece of the
// probe with I/O; everything it decides comes from the pure parts.
#pragma once

#include "terminal/capabilities.h"
#include "terminal/posix/input_ends.h"

namespace terminal {

// Sends the queries of `plan` to `output_fd` and reads the answers through `keyboard` (the
// same terminal, in raw mode, so that nothing is echoed) until DA1's answer, kProbeWait or
// an end signal; other signals wait for the end of it. Keys typed meanwhile stay in
// `keyboard`, and answers that come later are still read there.
Capabilities probe_terminal(KeyboardInput& keyboard, int output_fd, const TerminalEnvironment& environment,
                            const ProbePlan& plan);

}  // namespace terminal
