// The start-up queries on a real terminal: written, answered, decided. The one piece of the
// probe with I/O; everything it decides comes from the pure parts.
#pragma once

#include <string>

#include "terminal/capabilities.h"

namespace terminal {

struct ProbeOutcome {
    Capabilities capabilities;
    bool answered = false;  // the terminal answered DA1 before the deadline
    std::string typed;      // bytes typed during the wait, in order, for the key decoder
};

// Sends the queries to `output_fd` and reads the answers from `input_fd` (the same terminal,
// in raw mode, so that nothing is echoed) until DA1's answer or kProbeWait. A byte on
// `wake_fd` (a signal's wake-up; -1 for none) ends the wait early with what is known.
ProbeOutcome probe_terminal(int input_fd, int output_fd, const TerminalEnvironment& environment, int wake_fd);

}  // namespace terminal
