// The probe on a real terminal: the queries written in one write, the answers read out of the
// keys by the keyboard's own reader until the sentinel or the deadline.
#include "terminal/posix/probe_tty.h"

#include "terminal/posix/tty_io.h"

namespace terminal {

Capabilities probe_terminal(KeyboardInput& keyboard, int output_fd, const TerminalEnvironment& environment,
                            const ProbePlan& plan) {
    if (!plan.ask) return decide_capabilities(ProbeAnswers{}, environment);
    const std::string queries = probe_queries(plan);
    std::string_view unsent = queries;
    const auto asked = KeyReader::Clock::now();
    // The write an end signal cuts short, as every write to the terminal: the end comes first.
    // What did go out may still be answered, so it is owed either way.
    const Written written = write_watching(output_fd, unsent);
    if (unsent.size() < queries.size()) keyboard.replies().expect(plan, asked);
    if (written == Written::All) keyboard.wait_for_answers(asked + kProbeWait);
    // What came in time is decided now; only answers that come later are news.
    keyboard.replies().take_completed();
    return decide_capabilities(keyboard.replies().answers(), environment);
}

}  // namespace terminal
