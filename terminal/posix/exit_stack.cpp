// The one road back: every end runs the same undo steps. The hand-back is sent without ever
// blocking for good: once an end signal has come (or from a crash handler) it gets a short
// budget and what the terminal does not take by then is left unsent; the terminal's settings
// are always put back, at once (TCSANOW, which does not wait for queued output).
//
// Everything here is async-signal-safe: write, poll, fcntl, ioctl, tcflush, tcsetattr,
// clock_gettime and the flag of the end signal.
#include "terminal/posix/exit_stack.h"

#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "terminal/posix/signals.h"
#include "terminal/posix/tty_io.h"

namespace terminal {

namespace {

// The time that an end from outside may still take, started when the end is first seen.
class Budget {
public:
    explicit Budget(bool bounded) {
        if (bounded) start();
    }
    // Starts the budget once an end signal has come, if it has not started yet.
    void notice_end() {
        if (!bounded_ && signals::end_signal() != 0) start();
    }
    bool bounded() const { return bounded_; }
    // Milliseconds left for a poll: -1 for no limit.
    int left_ms() const {
        if (!bounded_) return -1;
        const long long left = deadline_ms_ - now_ms();
        return left > 0 ? static_cast<int>(left) : 0;
    }
    bool spent() const { return bounded_ && left_ms() == 0; }

private:
    void start() {
        bounded_ = true;
        deadline_ms_ = now_ms() + ExitStack::kStalledBudget.count();
    }
    bool bounded_ = false;
    long long deadline_ms_ = 0;
};

// Waits for room on `fd`, or for the wake pipe while there is no limit yet. False once the
// budget is spent or the descriptor cannot take output.
bool wait_for_room(int fd, Budget& budget) {
    for (;;) {
        budget.notice_end();
        if (budget.spent()) return false;
        pollfd fds[2] = {{fd, POLLOUT, 0}, {signals::wake_fd(), POLLIN, 0}};
        const nfds_t count = !budget.bounded() && fds[1].fd >= 0 ? 2 : 1;
        const int n = ::poll(fds, count, budget.left_ms());
        if (n < 0 && errno != EINTR) return false;
        if (n > 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
        if (n > 0 && (fds[0].revents & POLLOUT)) return true;
        if (count == 2 && (fds[1].revents & POLLIN)) signals::drain_wake();
    }
}

// Sends `bytes` with writes that never block, waiting for room in between; true when all of
// them went. A terminal that is gone needs nothing back.
bool send(int fd, const char* bytes, std::size_t size, Budget& budget) {
    return write_without_blocking(fd, bytes, size, [&] { return wait_for_room(fd, budget); }) == 0;
}

// Gives the display its modes back. A terminal that stopped taking output for longer than the
// budget would, when it reads again, get the rest of a frame cut anywhere (its cursor hidden,
// its colors and cursor shape ours, a synchronized update left open, half a character) and
// never the hand-back: what it has not taken is thrown away, which leaves room for the
// constant hand-back, whose CAN ends whatever the discarded bytes left unfinished.
void give_modes_back(int fd, const char* bytes, std::size_t size, const char* hand_back, std::size_t hand_back_size,
                     Budget& budget) {
    if (send(fd, bytes, size, budget) || !budget.bounded()) return;
    ::tcflush(fd, TCOFLUSH);
    // The budget is spent: one write, which an emptied queue takes whole.
    send(fd, hand_back, hand_back_size, budget);
}

// Waits until the terminal has sent what is queued for it, so that a flush which the kernel
// makes once the interrupt, quit and suspend keys act again cannot throw the hand-back away.
void wait_until_sent(int fd, Budget& budget) {
    for (;;) {
        int queued = 0;
        if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
        budget.notice_end();
        if (budget.spent()) return;
        const int step = budget.bounded() ? (budget.left_ms() < 5 ? budget.left_ms() : 5) : 5;
        ::poll(nullptr, 0, step);
    }
}

}  // namespace

ExitStack& ExitStack::instance() {
    static ExitStack stack;
    return stack;
}

void ExitStack::push_settings(int fd, const termios& found, const termios& raw, bool keys_from_here) {
    if (count_ >= static_cast<std::sig_atomic_t>(kCapacity)) return;
    Step& step = steps_[count_];
    step = Step{};
    step.is_settings = true;
    step.fd = fd;
    step.found = found;
    step.raw = raw;
    step.keys_from_here = keys_from_here;
    ::tcsetattr(fd, TCSANOW, &raw);
    count_ = count_ + 1;  // only now may a handler undo it
}

void ExitStack::push_modes(int fd, std::string_view hand_back) {
    if (count_ >= static_cast<std::sig_atomic_t>(kCapacity)) return;
    Step& step = steps_[count_];
    step = Step{};
    step.fd = fd;
    step.bytes = hand_back.data();
    step.size = hand_back.size();
    count_ = count_ + 1;
}

void ExitStack::replace_hand_back(std::string_view hand_back) {
    sigset_t all;
    sigset_t before;
    ::sigfillset(&all);
    const bool held = ::sigprocmask(SIG_BLOCK, &all, &before) == 0;
    for (std::sig_atomic_t i = 0; i < count_; ++i) {
        if (steps_[i].is_settings) continue;
        steps_[i].bytes = hand_back.data();
        steps_[i].size = hand_back.size();
    }
    if (held) ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void ExitStack::unwind(std::string_view farewell) { run(farewell.data(), farewell.size(), Kind::End); }

void ExitStack::unwind_for_stop(std::string_view farewell) { run(farewell.data(), farewell.size(), Kind::Stop); }

void ExitStack::unwind_from_handler() noexcept { run(nullptr, 0, Kind::Handler); }

void ExitStack::reapply() {
    for (std::sig_atomic_t i = 0; i < count_; ++i) {
        if (steps_[i].is_settings) ::tcsetattr(steps_[i].fd, TCSANOW, &steps_[i].raw);
    }
}

void ExitStack::run(const char* farewell, std::size_t farewell_size, Kind kind) noexcept {
    const int saved_errno = errno;
    Budget budget(kind == Kind::Handler || signals::end_signal() != 0);
    for (std::sig_atomic_t i = count_; i-- > 0;) {
        const Step& step = steps_[i];
        if (!step.is_settings) {
            if (kind == Kind::Handler) give_modes_back(step.fd, step.bytes, step.size, step.bytes, step.size, budget);
            else give_modes_back(step.fd, farewell, farewell_size, step.bytes, step.size, budget);
            continue;
        }
        wait_until_sent(step.fd, budget);
        // Keys typed after the last one read are not for the shell: a paste that ends in a
        // command must not run it.
        if (kind != Kind::Stop && step.keys_from_here) ::tcflush(step.fd, TCIFLUSH);
        ::tcsetattr(step.fd, TCSANOW, &step.found);
    }
    if (kind != Kind::Stop) count_ = 0;
    errno = saved_errno;
}

}  // namespace terminal
