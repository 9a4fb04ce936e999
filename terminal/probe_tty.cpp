// The probe on a real terminal: the queries written in one write, the answers read out of the
// keys until the sentinel or the deadline. The only piece of asking the terminal with I/O.
#include "terminal/probe_tty.h"

#include "terminal/tty_io.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace terminal {
namespace {

using Clock = ReplyReader::Clock;

int milliseconds_until(Clock::time_point when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

}  // namespace

ProbeOutcome probe_terminal(int input_fd, int output_fd, const TerminalEnvironment& environment, int wake_fd) {
    ProbeOutcome outcome;
    const ProbePlan plan = plan_probe(environment);
    const std::string queries = plan.ask ? probe_queries(plan) : std::string();
    std::string_view unsent = queries;
    // The write an end signal cuts short, as every write to the terminal: the end comes first.
    if (!plan.ask || write_watching(output_fd, unsent) != Written::All) {
        outcome.capabilities = decide_capabilities(ProbeAnswers{}, environment);
        return outcome;
    }
    const auto start = Clock::now();
    ReplyReader reader(start, kProbeWait);
    // After the wait, the rest of a reply under way is read too, but never for longer than
    // the wait itself again, whatever keeps arriving.
    const auto last_moment = start + 2 * kProbeWait;
    for (;;) {
        const auto now = Clock::now();
        if (reader.done(now) && (!reader.in_reply(now) || now >= last_moment)) break;
        pollfd fds[2] = {{input_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        const auto until = reader.done(now) ? last_moment : reader.deadline();
        const int n = ::poll(fds, wake_fd >= 0 ? 2 : 1, milliseconds_until(until));
        if (n < 0 && errno != EINTR) break;
        if (n > 0 && (fds[1].revents & POLLIN)) break;  // a signal: the wait loop will see to it
        if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[1024];
            const ssize_t got = ::read(input_fd, buffer, sizeof buffer);
            if (got <= 0 && !(got < 0 && (errno == EINTR || errno == EAGAIN))) break;  // hung up
            if (got > 0) reader.feed(std::string_view(buffer, static_cast<std::size_t>(got)), Clock::now());
        }
        outcome.typed += reader.take_keys(Clock::now());
    }
    // Whatever is still held (an Esc typed last, a reply given up on) is settled as the wait ends.
    outcome.typed += reader.take_keys(std::max(Clock::now(), reader.deadline() + kProbeWait + kProbeWait));
    outcome.answered = reader.answers().device_attributes;
    outcome.capabilities = decide_capabilities(reader.answers(), environment);
    return outcome;
}

}  // namespace terminal
