// The program's signal handlers and the self-pipe that wakes its one wait.
#include "terminal/posix/signals.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

#include "terminal/posix/exit_stack.h"
#include "terminal/stream_output.h"
#include "terminal/posix/tty_io.h"

namespace terminal::signals {

std::atomic<unsigned> detail::came{0};
int detail::wake_pipe[2] = {-1, -1};

namespace {

using namespace detail;

volatile std::sig_atomic_t g_end_signal = 0;

void wake() {
    const int saved = errno;
    if (wake_pipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t ignored = ::write(wake_pipe[1], &byte, 1);
    }
    errno = saved;
}

void make_wake_pipe() {
    if (wake_pipe[0] >= 0 || ::pipe(wake_pipe) != 0) return;
    for (int& fd : wake_pipe) {
        fd = above_standard_streams(fd);
        if (fd < 0) continue;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (wake_pipe[0] >= 0 && wake_pipe[1] >= 0) return;
    // Without both ends there is no wake-up; signals are still seen when a wait ends.
    for (int& fd : wake_pipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

extern "C" void on_end_signal(int signal_number) {
    g_end_signal = signal_number;
    came.fetch_or(kEnd, std::memory_order_relaxed);
    wake();
}
extern "C" void on_stop_signal(int) {
    came.fetch_or(kStop, std::memory_order_relaxed);
    wake();
}
extern "C" void on_continue_signal(int) {
    came.fetch_or(kContinued, std::memory_order_relaxed);
    wake();
}
extern "C" void on_resize_signal(int) {
    came.fetch_or(kResized, std::memory_order_relaxed);
    wake();
}
extern "C" void on_crash_signal(int signal_number) {
    // The terminal first, as at every end; then the texts gathered for standard output.
    ExitStack::instance().unwind_from_handler();
    StreamOutput::send_at_crash(ExitStack::kStalledBudget);
    // Killed as the signal would have killed it, with its core dump and its exit status.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Puts `handler` in place; with `before`, that gets the action it replaces. False where the
// signal cannot be handled.
bool set_handler(int signal_number, void (*handler)(int), struct sigaction* before = nullptr) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait and a write must see the signal
    return ::sigaction(signal_number, &action, before) == 0;
}

std::vector<Disposition> make_table() {
    std::vector<Disposition> table = {
        // Sent to end the program: from a shell, a hang-up, a service manager.
        {SIGTERM, Fate::End}, {SIGHUP, Fate::End}, {SIGINT, Fate::End}, {SIGQUIT, Fate::End},
        // Timers and user signals the program never asks for: someone wants it gone.
        {SIGUSR1, Fate::End}, {SIGUSR2, Fate::End}, {SIGALRM, Fate::End}, {SIGVTALRM, Fate::End},
        {SIGPROF, Fate::End}, {SIGIO, Fate::End},
        // The processor-time limit: the end takes next to none, so it can still be orderly.
        {SIGXCPU, Fate::End},
        // A fault of the program itself: nothing can go on, but the terminal still comes back.
        {SIGSEGV, Fate::Crash}, {SIGBUS, Fate::Crash}, {SIGFPE, Fate::Crash}, {SIGILL, Fate::Crash},
        {SIGABRT, Fate::Crash}, {SIGTRAP, Fate::Crash}, {SIGSYS, Fate::Crash},
        // A reader gone (EPIPE) and a file-size limit (EFBIG) already end the run in order.
        {SIGPIPE, Fate::Ignore}, {SIGXFSZ, Fate::Ignore},
    };
#ifdef SIGPWR
    table.push_back({SIGPWR, Fate::End});
#endif
#ifdef SIGSTKFLT
    table.push_back({SIGSTKFLT, Fate::End});
#endif
#ifdef SIGLOST
    table.push_back({SIGLOST, Fate::End});
#endif
#ifdef SIGRTMIN
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) table.push_back({s, Fate::End});
#endif
    return table;
}

const std::vector<Disposition>& table() {
    static const std::vector<Disposition> dispositions = make_table();
    return dispositions;
}

}  // namespace


void install(bool with_display) {
    make_wake_pipe();
    // Each handler goes in with one call that also tells what it replaces, and the signals are
    // held meanwhile: one that was ignored gets its ignoring back before any of them can
    // arrive, and a held signal whose action is then to be ignored is dropped.
    sigset_t all, held_before;
    sigfillset(&all);
    const bool held = ::sigprocmask(SIG_BLOCK, &all, &held_before) == 0;
    for (const Disposition& d : table()) {
        switch (d.fate) {
        case Fate::Ignore: std::signal(d.number, SIG_IGN); break;
        case Fate::Crash: set_handler(d.number, on_crash_signal); break;
        case Fate::End: {
            // Started with it ignored (nohup, a background job of a script): so it stays.
            struct sigaction before {};
            if (set_handler(d.number, on_end_signal, &before) && before.sa_handler == SIG_IGN) ::sigaction(d.number, &before, nullptr);
            break;
        }
        }
    }
    if (held) ::sigprocmask(SIG_SETMASK, &held_before, nullptr);
    if (with_display) {
        set_handler(SIGTSTP, on_stop_signal);
        set_handler(SIGCONT, on_continue_signal);
        set_handler(SIGWINCH, on_resize_signal);
    }
}

void drain_wake() {
    char buffer[64];
    while (wake_pipe[0] >= 0 && ::read(wake_pipe[0], buffer, sizeof buffer) > 0) {
    }
}

int end_signal() { return g_end_signal; }

namespace {
bool take(unsigned bit) { return (came.fetch_and(~bit, std::memory_order_relaxed) & bit) != 0; }
}  // namespace

bool take_stop() { return take(kStop); }
bool take_continued() { return take(kContinued); }
bool take_resized() { return take(kResized); }

bool wait_until_foreground(int fd) {
    for (;;) {
        if (end_signal() != 0) return false;
        const pid_t owner = ::tcgetpgrp(fd);
        if (owner < 0 || owner == ::getpgrp()) return true;
        // The stop the kernel gives a background job that changes its terminal's settings,
        // with its default action also where it was ignored: the shell tells its user that
        // the job waits for the terminal, and `fg` continues it here.
        struct sigaction before {};
        if (set_handler(SIGTTOU, SIG_DFL, &before)) {
            ::kill(0, SIGTTOU);
            ::sigaction(SIGTTOU, &before, nullptr);
        }
        take(kContinued);
        if (::tcgetpgrp(fd) == ::getpgrp()) continue;
        // Not stopped (a group that no shell could continue is not), or continued in the
        // background: look again a little later, or at once when a signal comes.
        pollfd wake_up{wake_fd(), POLLIN, 0};
        if (::poll(&wake_up, wake_up.fd >= 0 ? 1 : 0, 100) > 0) drain_wake();
    }
}

void stop_self() {
    std::signal(SIGTSTP, SIG_DFL);
    std::raise(SIGTSTP);
    // Running again.
    set_handler(SIGTSTP, on_stop_signal);
    take(kContinued);
}

}  // namespace terminal::signals
