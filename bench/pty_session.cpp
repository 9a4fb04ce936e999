/*
 * Starts a program on a new pseudo-terminal, optionally through a launcher, and follows it from
 * the master side until it exits. The constructor forks and learns the program's pid; after that a
 * caller alternates send with wait_point and collects the bytes with take_output. Terminal output
 * passes through read_available, which appends it to the raw buffer, feeds the emulator and
 * notices the hang-up that the waiting loops depend on. The launcher's report travels on a
 * separate pipe, and wait_exit reads the rest of it once the child has been reaped.
 */
#include "pty_session.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so 0.4 ms left gives 1 and the callers do not spin on zero timeouts just before the
// deadline. A deadline that has passed gives 0, because poll takes a negative timeout as no limit.
int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Reads errno, so it must be called directly after the call that failed.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// The system calls in which a program sits when it waits for a key.
bool is_input_wait(long number, unsigned long first_argument) {
#ifdef SYS_poll
    // The guards are there because some architectures do not define the older poll and select
    // calls.
    if (number == SYS_poll) return true;
#endif
#ifdef SYS_select
    if (number == SYS_select) return true;
#endif
    if (number == SYS_ppoll || number == SYS_pselect6) return true;
    // A read counts only on descriptor 0, while the poll and select family counts whatever
    // descriptors it watches.
    return number == SYS_read && first_argument == 0;
}

}  // namespace

PtySession::PtySession(const Launch& launch) : launch_(launch), screen_(launch.rows, launch.columns) {
    // O_NOCTTY keeps the terminal from becoming the bench's own controlling terminal.
    master_fd_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_fd_ < 0 || ::grantpt(master_fd_) != 0 || ::unlockpt(master_fd_) != 0) fail("pseudo-terminal");
    const std::string slave_name = ::ptsname(master_fd_);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(launch.rows);
    size.ws_col = static_cast<unsigned short>(launch.columns);
    ::ioctl(master_fd_, TIOCSWINSZ, &size);

    // Both ends close on exec; the copy that dup2 puts on descriptor 3 in the child does not carry
    // that flag and so reaches the launcher.
    int report[2] = {-1, -1};
    if (!launch.launcher.empty() && ::pipe2(report, O_CLOEXEC) != 0) fail("pipe");

    std::vector<std::string> argv = launch.argv;
    if (!launch.launcher.empty()) argv.insert(argv.begin(), launch.launcher);
    // These pointers refer into the strings of argv and environment, which must stay alive and
    // unchanged until execve. They are built before the fork so that the child has nothing to
    // allocate.
    std::vector<char*> args, env;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> environment = launch.environment;
    for (auto& e : environment) env.push_back(e.data());
    env.push_back(nullptr);

    // Taken before the fork, so times measured from here include fork, exec and the launcher's own
    // start.
    started_ = Clock::now();
    child_ = ::fork();
    if (child_ < 0) fail("fork");
    if (child_ == 0) {
        ::setsid();
        // Opened after setsid because only a session leader can take a controlling terminal, which
        // the TIOCSCTTY below asks for.
        const int slave = ::open(slave_name.c_str(), O_RDWR);
        if (slave < 0) _exit(126);
        ::ioctl(slave, TIOCSCTTY, 0);
        int input = slave;
        if (!launch.stdin_path.empty()) input = ::open(launch.stdin_path.c_str(), O_RDONLY);
        int errors = slave;
        if (!launch.stderr_path.empty()) errors = ::open(launch.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (input < 0 || errors < 0) _exit(126);
        ::dup2(input, 0);
        ::dup2(slave, 1);
        ::dup2(errors, 2);
        if (report[1] >= 0) ::dup2(report[1], 3);
        ::execve(args[0], args.data(), env.data());
        // _exit leaves the stdio buffers inherited from the bench unflushed, so nothing is printed
        // twice. 127 means exec failed, 126 that a descriptor could not be opened.
        _exit(127);
    }
    // The parent must drop its copy of the write end, or read_report(true) would never reach end
    // of file.
    if (report[1] >= 0) ::close(report[1]);
    report_fd_ = report[0];
    // Holds for a direct start; with a launcher, the reported pid replaces it below.
    program_ = child_;
    ::fcntl(master_fd_, F_SETFL, ::fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_fd_, F_SETFD, FD_CLOEXEC);
    if (report_fd_ >= 0) {
        // The launcher names its child first thing.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (report_.find('\n') == std::string::npos && Clock::now() < deadline) {
            pollfd p{report_fd_, POLLIN, 0};
            if (::poll(&p, 1, remaining_ms(deadline)) <= 0) break;
            read_report(false);
        }
        long pid = 0;
        // "pid 4242" sets program_ to 4242. If no such line came, program_ stays the launcher's
        // pid.
        if (std::sscanf(report_.c_str(), "pid %ld", &pid) == 1) program_ = static_cast<pid_t>(pid);
    }
}

PtySession::~PtySession() {
    // Once the child is reaped its pid may belong to another process, so nothing is killed then.
    // Otherwise the program is killed as well as the launcher, since it would outlive it; only
    // child_ can be waited for, the program being a grandchild.
    if (!reaped_ && child_ > 0) {
        ::kill(child_, SIGKILL);
        if (program_ != child_) ::kill(program_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
    if (master_fd_ >= 0) ::close(master_fd_);
    if (report_fd_ >= 0) ::close(report_fd_);
}

// Handles short writes by dropping what was taken and trying again. When the terminal has no room
// it waits up to a second for some and repeats; any error other than EINTR or EAGAIN discards the
// remaining bytes without a report.
void PtySession::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return;
        } else {
            pollfd p{master_fd_, POLLOUT, 0};
            ::poll(&p, 1, 1000);
        }
    }
}

void PtySession::signal(int number) { ::kill(program_, number); }

// Relies on the master being non-blocking: EAGAIN is what ends the loop while the program lives.
// Returns the number of bytes read in this call, which wait_point compares with zero.
std::size_t PtySession::read_available() {
    std::size_t total = 0;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(master_fd_, buffer, sizeof buffer);
        if (n > 0) {
            const std::string_view got(buffer, static_cast<std::size_t>(n));
            output_ += got;
            if (launch_.emulate) screen_.feed(got);
            total += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return total;
        // EIO: every writer has closed the terminal.
        if (!hung_up_) ended_ = Clock::now();
        hung_up_ = true;
        return total;
    }
}

// Waits for output at most once. A timeout still returns true, so callers must check their own
// deadline.
bool PtySession::pump(int timeout_ms) {
    if (hung_up_) return false;
    pollfd p{master_fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) > 0) read_available();
    return !hung_up_;
}

// The kernel shows "running", or the call number followed by its arguments in hex. On x86-64 "0
// 0x0 ..." is a read on descriptor 0 and gives true; a number of -1, blocked outside a system
// call, matches nothing and gives false.
bool PtySession::program_waits_for_input() const {
    const std::string proc = "/proc/" + std::to_string(program_);
    std::ifstream file(proc + "/syscall");
    std::string first;
    if (file >> first) {
        if (first == "running") return false;
        std::string argument;
        file >> argument;
        char* end = nullptr;
        const long number = std::strtol(first.c_str(), &end, 10);
        if (end != first.c_str()) return is_input_wait(number, std::strtoul(argument.c_str(), nullptr, 16));
    }
    // Where the system call cannot be seen, an interruptible sleep will do: a program blocked
    // writing has a full terminal queue, which the read that follows this check finds.
    std::ifstream stat(proc + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name in parentheses may itself hold spaces or brackets, so the search runs from the end.
    // In "4242 (a b) S" the last bracket is at index 9 and the state letter at 11. An unreadable
    // file leaves the line empty and gives false.
    const auto after_name = line.rfind(')');
    return after_name != std::string::npos && after_name + 2 < line.size() && line[after_name + 2] == 'S';
}

// The condition is tested after each read and can be called many times, so it should only look at
// the screen. Output is kept for take_output even when the wait fails.
bool PtySession::wait_point(const std::function<bool(const TermScreen&)>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        read_available();
        if (condition(screen_)) {
            // The screen is right; the frame is whole once the program blocks for its next key
            // with nothing left unread (a read after that finds the terminal's queue empty).
            if (program_waits_for_input() && read_available() == 0) return true;
            // A program that has closed the terminal will not block for a key again, so a matching
            // screen is final.
            if (hung_up_) return true;
            if (Clock::now() >= deadline) return false;
            pump(1);  // the program is still busy: look again shortly
            continue;
        }
        if (hung_up_ || Clock::now() >= deadline) return false;
        pump(remaining_ms(deadline));
    }
}

std::string PtySession::take_output() {
    std::string out;
    out.swap(output_);
    return out;
}

// With wait false it takes at most one chunk and returns at once if none is ready; with wait true
// it blocks until the write end is closed.
void PtySession::read_report(bool wait) {
    if (report_fd_ < 0) return;
    char buffer[256];
    for (;;) {
        if (!wait) {
            pollfd p{report_fd_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) return;
        }
        const ssize_t n = ::read(report_fd_, buffer, sizeof buffer);
        if (n > 0) {
            report_.append(buffer, static_cast<std::size_t>(n));
            if (!wait) return;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;
    }
}

// Drains the terminal before waiting for the process, because a program blocked on a full terminal
// queue could not exit.
bool PtySession::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!hung_up_ && Clock::now() < deadline) pump(remaining_ms(deadline));
    while (!reaped_) {
        int status = 0;
        // WNOHANG keeps the deadline in force; a blocking wait could overrun it.
        const pid_t got = ::waitpid(child_, &status, WNOHANG);
        if (got == child_) {
            reaped_ = true;
            // Follows the shell's convention: exit 3 stays 3, and death by signal 9 becomes 137.
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (Clock::now() >= deadline) return false;
        ::poll(nullptr, 0, 2);  // the terminal is closed; the exit follows at once
    }
    read_report(true);
    std::istringstream lines(report_);
    std::string key;
    long value = 0;
    // The report is pairs of a word and a number, and the pid line is read and passed over. A
    // status line replaces the code from waitpid; without a launcher the report is empty, so that
    // code stands and the peak stays -1.
    while (lines >> key >> value) {
        if (key == "rss") max_rss_kib_ = value;
        if (key == "status") exit_code_ = static_cast<int>(value);
    }
    return true;
}

}  // namespace bench
