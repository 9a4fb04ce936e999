/*
 * Starts a program in a forked child and gathers its output and exit status, either on a
 * pseudo-terminal (PtyRun) or over three pipes (run_streamed). In a PtyRun the waiting methods
 * loop over pump, which reads the master side, passes new bytes through absorb to the emulated
 * screen and then polls for the program's end with reap. When reap collects the child it stores
 * status_, reads the terminal settings and lets drain take the last output, in that order. An
 * unset status_ is what running() reports, and it guards the calls that signal the child, write to
 * it or wait for it. Both ways of running share the environment building, the exec arrays, the
 * deadline arithmetic and the status decoding.
 */
#include "support/pty_run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

// Without a process descriptor to poll, the end of the program is looked for this often.
constexpr int kReapSliceMs = 10;

// Reads errno, so call it directly after the failing system call, before anything else can
// overwrite the value.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

bool inherited_name_to_drop(std::string_view name) {
    // What the terminal, the locale and the key timing are is decided by the options alone.
    static constexpr std::string_view dropped[] = {"TERM", "COLORTERM", "LANG", "LANGUAGE",
                                                   "ESCDELAY", "COLUMNS", "LINES"};
    // rfind with position 0 can match only at the start, which makes it a prefix test: LC_ALL and
    // LC_CTYPE are both dropped.
    if (name.rfind("LC_", 0) == 0) return true;
    return std::find(std::begin(dropped), std::end(dropped), name) != std::end(dropped);
}

void set_variable(std::vector<std::string>& environment, const std::string& name, const std::string& value) {
    // The "=" belongs to the prefix so that setting LANG removes "LANG=C" but leaves "LANGUAGE=en"
    // alone. Removing before appending keeps one entry per name, so a later call for the same name
    // wins.
    const std::string prefix = name + "=";
    std::erase_if(environment, [&](const std::string& entry) { return entry.rfind(prefix, 0) == 0; });
    environment.push_back(prefix + value);
}

std::vector<std::string> build_environment(const RunOptions& options) {
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        // An entry without "=" makes find return npos, and the whole text is then taken as the
        // name.
        if (!inherited_name_to_drop(text.substr(0, text.find('=')))) environment.emplace_back(text);
    }
    if (!options.term.empty()) set_variable(environment, "TERM", options.term);
    if (options.colorterm) set_variable(environment, "COLORTERM", *options.colorterm);
    if (!options.locale.empty()) {
        set_variable(environment, "LANG", options.locale);
        set_variable(environment, "LC_ALL", options.locale);
    }
    if (options.escdelay) set_variable(environment, "ESCDELAY", *options.escdelay);
    for (const auto& [name, value] : options.environment) set_variable(environment, name, value);
    return environment;
}

// The argument and environment arrays for execve, built before the fork: the child may only
// make async-signal-safe calls.
struct ExecArguments {
    // argv and envp point into the strings held here. The object must stay in place with its
    // strings unchanged until execve has run; a copy's pointers would still refer to the source
    // object's strings.
    std::string binary;
    std::vector<std::string> environment;
    std::vector<char*> argv;
    std::vector<char*> envp;

    std::vector<std::string> arguments;

    explicit ExecArguments(const RunOptions& options)
        : binary(options.binary), environment(build_environment(options)), arguments(options.arguments) {
        // argv[0] is the binary path itself. Both arrays need the closing null pointer, which is
        // how execve finds their end.
        argv = {binary.data()};
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
    }
};

int open_process_fd(pid_t pid) {
#ifdef SYS_pidfd_open
    // The descriptor becomes readable when the process ends, so poll can wait for the exit and the
    // output together. Where the call is not defined or fails the result is -1, and callers fall
    // back to checking every kReapSliceMs.
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#else
    (void)pid;
#endif
    return -1;
}

// Reads what is there without waiting; false once the other end is closed for good.
bool read_available(int fd, std::string& into) {
    // `fd` must be non-blocking, or the read after the last available byte would wait. Bytes read
    // before the end was met are already in `into` when this returns false, so callers must use
    // them in either case.
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;  // end of file, or EIO from a terminal nobody holds any more
    }
}

// Writing into a pipe whose reader has gone must be an error, not the end of the test program.
class IgnoreBrokenPipe {
public:
    // The signal disposition belongs to the whole process, so it is changed only for the lifetime
    // of this object and the destructor puts back the saved one. A write to a closed pipe then
    // fails with EPIPE.
    IgnoreBrokenPipe() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &saved_);
    }
    ~IgnoreBrokenPipe() { ::sigaction(SIGPIPE, &saved_, nullptr); }
    IgnoreBrokenPipe(const IgnoreBrokenPipe&) = delete;
    IgnoreBrokenPipe& operator=(const IgnoreBrokenPipe&) = delete;

private:
    struct sigaction saved_ {};
};

}  // namespace

int remaining_ms(std::chrono::steady_clock::time_point deadline) {
    // Rounding up keeps a remainder of 0.4 ms at 1, so a result of 0 means the deadline has really
    // passed. The cap of 60000 can end a poll early, so callers loop and ask again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// The current flags are read first so that only O_NONBLOCK is added and the others survive.
void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void reset_signals_in_child() {
    // Ignored signals and the blocked mask survive execve, so they must be undone here;
    // run_streamed, for one, forks while SIGPIPE is ignored. The calls for SIGKILL and SIGSTOP
    // fail, which does no harm.
    for (int s = 1; s < NSIG; ++s) std::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

ExitStatus to_exit_status(int raw) {
    // If `raw` shows neither an exit nor a signal, both flags stay false and describe reports an
    // unknown end.
    ExitStatus status;
    if (WIFEXITED(raw)) {
        status.exited = true;
        status.code = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        status.signaled = true;
        status.signal = WTERMSIG(raw);
    }
    return status;
}

std::string describe(const ExitStatus& status) {
    if (status.exited) return "exited with status " + std::to_string(status.code);
    if (status.signaled) return "killed by signal " + std::to_string(status.signal) + " (" + strsignal(status.signal) + ")";
    return "ended in an unknown way";
}

std::string termios_difference(const termios& before, const termios& after) {
    std::string out;
    // Adds a line only for flag words that differ, in octal. Only the four flag words and c_cc are
    // compared, not other members such as the line speeds.
    auto flags = [&](const char* name, tcflag_t a, tcflag_t b) {
        if (a != b) {
            char line[128];
            std::snprintf(line, sizeof line, "%s: %#llo before, %#llo after\n", name,
                          static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
            out += line;
        }
    };
    flags("c_iflag", before.c_iflag, after.c_iflag);
    flags("c_oflag", before.c_oflag, after.c_oflag);
    flags("c_cflag", before.c_cflag, after.c_cflag);
    flags("c_lflag", before.c_lflag, after.c_lflag);
    for (int i = 0; i < NCCS; ++i) {
        if (before.c_cc[i] != after.c_cc[i]) {
            // to_string turns the control character into a number: c_cc[6] going from 1 to 0 gives
            // "c_cc[6]: 1 before, 0 after".
            out += "c_cc[" + std::to_string(i) + "]: " + std::to_string(before.c_cc[i]) + " before, " +
                   std::to_string(after.c_cc[i]) + " after\n";
        }
    }
    return out;
}

// --- PtyRun --------------------------------------------------------------------------------

PtyRun::PtyRun(RunOptions options) : options_(std::move(options)), screen_(options_.rows, options_.columns) {
    // O_NOCTTY keeps the test process from acquiring this terminal as its own controlling
    // terminal; the child claims it after the fork.
    master_fd_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_fd_ < 0) fail("posix_openpt");
    ::fcntl(master_fd_, F_SETFD, FD_CLOEXEC);
    if (::grantpt(master_fd_) != 0) fail("grantpt");
    if (::unlockpt(master_fd_) != 0) fail("unlockpt");
    const char* slave_name = ::ptsname(master_fd_);
    if (!slave_name) fail("ptsname");
    slave_fd_ = ::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_fd_ < 0) fail(std::string("open ") + slave_name);

    winsize size{};
    size.ws_row = static_cast<unsigned short>(options_.rows);
    size.ws_col = static_cast<unsigned short>(options_.columns);
    // The size and the saved settings are both handled before the fork, so the program finds the
    // right size at its first query and cannot have altered the settings yet.
    if (::ioctl(master_fd_, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");
    if (::tcgetattr(slave_fd_, &termios_before_) != 0) fail("tcgetattr");
    // Only our side becomes non-blocking; the slave side was opened separately, so the program's
    // own reads and writes still block as on an ordinary terminal.
    set_nonblocking(master_fd_);

    // The strings and arrays are allocated here because the child, between fork and execve, must
    // not allocate memory.
    ExecArguments exec(options_);
    const char* stdin_path = options_.stdin_path ? options_.stdin_path->c_str() : nullptr;
    const char* stdout_path = options_.stdout_path ? options_.stdout_path->c_str() : nullptr;

    pid_ = ::fork();
    if (pid_ < 0) fail("fork");
    if (pid_ == 0) {
        // The child: a session of its own with the pseudo-terminal as its controlling terminal.
        if (::setsid() < 0) ::_exit(126);
        // Only a session leader without a controlling terminal can claim one, so setsid has to
        // come first.
        if (::ioctl(slave_fd_, TIOCSCTTY, 0) != 0) ::_exit(126);
        int input = slave_fd_;
        int output = slave_fd_;
        if (stdin_path && (input = ::open(stdin_path, O_RDONLY)) < 0) ::_exit(126);
        if (stdout_path && (output = ::open(stdout_path, O_WRONLY | O_CREAT | O_TRUNC, 0644)) < 0) ::_exit(126);
        // Standard error goes to the terminal even when the other two streams are redirected to
        // files.
        if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
            ::dup2(slave_fd_, STDERR_FILENO) < 0)
            ::_exit(126);
        // The originals are no longer needed once duplicated, but a descriptor numbered 0 to 2 is
        // itself a standard stream and must stay open. Without redirection all three entries are
        // the same descriptor, and the repeated closes simply fail.
        for (int fd : {input, output, slave_fd_}) {
            if (fd > STDERR_FILENO) ::close(fd);
        }
        reset_signals_in_child();
        ::execve(exec.binary.c_str(), exec.argv.data(), exec.envp.data());
        ::_exit(127);
    }
    pid_fd_ = open_process_fd(pid_);
}

PtyRun::~PtyRun() {
    if (pid_ > 0 && running()) {
        ::kill(pid_, SIGKILL);
        // The blocking form collects the killed child so that no zombie remains. It also closes
        // and resets pid_fd_ and slave_fd_, so the loop below skips them.
        reap(true);
    }
    for (int fd : {pid_fd_, master_fd_, slave_fd_}) {
        if (fd >= 0) ::close(fd);
    }
}

void PtyRun::send(std::string_view bytes) {
    if (!running()) return;  // nobody is at the keyboard
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_fd_, bytes.data(), bytes.size());
        if (n > 0) {
            // A write may take only part of the bytes: if 4 of 10 are accepted, the next round
            // sends the other 6.
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The program is not reading its keyboard yet; keep taking its output meanwhile, so
            // that it is not the one that waits on us.
            pollfd p{master_fd_, POLLOUT | POLLIN, 0};
            // pump(0) reads without waiting and may also collect the child, which is why running()
            // is asked again afterwards.
            if (::poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) pump(0);
            if (!running()) return;  // the rest has nobody to read it
            continue;
        }
        fail("write to the terminal");
    }
}

void PtyRun::reap(bool block) {
    if (!running()) return;
    int raw = 0;
    pid_t got;
    do {
        // With WNOHANG waitpid returns 0 while the child still runs; the check below then leaves
        // status_ unset.
        got = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got != pid_) return;
    // From here running() is false. This has to precede drain, whose absorb would otherwise try to
    // send replies to a program that has ended, and it keeps later calls from using a pid the
    // system may hand out again.
    status_ = to_exit_status(raw);
    if (pid_fd_ >= 0) {
        ::close(pid_fd_);
        pid_fd_ = -1;
    }
    // Nobody touches the terminal's settings any more: this is how the program left them.
    termios after{};
    // This must come before drain, which closes slave_fd_. If the read fails, termios_after_ stays
    // empty.
    if (::tcgetattr(slave_fd_, &after) == 0) termios_after_ = after;
    drain();
}

void PtyRun::drain() {
    // The kernel may still be carrying the program's last bytes to our side. With the last
    // holder of the other side gone, the terminal hands over everything and then reports the
    // hang-up, which is the sure end of the output.
    if (slave_fd_ >= 0) {
        ::close(slave_fd_);
        slave_fd_ = -1;
    }
    // Another process, such as a child of the program, may still hold the terminal, and then no
    // hang-up comes. The two-second limit bounds the wait in that case.
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    for (;;) {
        const std::size_t before = received_.size();
        pollfd p{master_fd_, POLLIN, 0};
        const int left = remaining_ms(deadline);
        const int n = ::poll(&p, 1, left);
        if (n < 0 && errno == EINTR) continue;
        // A poll that times out or fails counts as the end, just as a hang-up does. What was read
        // in this round is still passed to the screen before returning.
        const bool open = n > 0 && read_available(master_fd_, received_);
        absorb(before);
        if (!open || left == 0) return;
    }
}

void PtyRun::absorb(std::size_t from) {
    if (received_.size() <= from) return;
    // Only the new tail is fed: if `from` is 100 and 130 bytes are held, the emulator gets the
    // last 30.
    screen_.feed(std::string_view(received_).substr(from));
    // A real terminal answers the program's queries; so does this one, while anyone listens.
    const std::string replies = screen_.take_replies();
    // send may call pump, which can append to received_ and enter absorb again. That works because
    // this call has finished with its own range and holds the replies in a local string.
    if (!replies.empty() && running()) send(replies);
}

bool PtyRun::pump(int timeout_ms) {
    if (!running()) return false;
    pollfd fds[2] = {{master_fd_, POLLIN, 0}, {pid_fd_, POLLIN, 0}};
    // Without a process descriptor poll cannot notice the exit, so the wait is cut to 10 ms:
    // timeouts of 5000 and -1 both become 10, while 3 stays 3. pump can thus return with nothing
    // new, and callers have to loop.
    if (pid_fd_ < 0 && (timeout_ms < 0 || timeout_ms > kReapSliceMs)) timeout_ms = kReapSliceMs;
    const int n = ::poll(fds, pid_fd_ >= 0 ? 2 : 1, timeout_ms);
    if (n < 0 && errno != EINTR) fail("poll");
    bool open = true;
    const std::size_t before = received_.size();
    if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) open = read_available(master_fd_, received_);
    absorb(before);
    // Checked after each read, whatever woke the poll. If the program has ended, this also drains
    // the remaining output, so the screen is final when pump returns.
    reap(false);
    return open && running();
}

bool PtyRun::wait_for(const std::function<bool(const VtermScreen&)>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The condition is tested before running(), so the screen left by an ended program is
        // judged once more after its last output. With a timeout of zero the condition is tested
        // once and nothing is read.
        if (condition(screen_)) return true;
        // An ended program has been read to its last byte: nothing more will change.
        if (!running()) return false;
        const int left = remaining_ms(deadline);
        if (left == 0) return false;
        pump(left);
    }
}

bool PtyRun::wait_for_text(int row, std::string_view text, std::chrono::milliseconds timeout) {
    return wait_for([&](const VtermScreen& s) { return s.row_text(row).find(text) != std::string::npos; }, timeout);
}

std::optional<ExitStatus> PtyRun::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Once the program has ended the loop is skipped, so repeated calls return the same status at
    // once. After a timeout the call can be made again.
    while (running()) {
        const int left = remaining_ms(deadline);
        if (left == 0) return std::nullopt;
        pump(left);
    }
    return status_;
}

void PtyRun::kill(int signal) {
    // After the child has been collected its pid may belong to another process, so nothing is sent
    // then.
    if (running()) ::kill(pid_, signal);
}

void PtyRun::resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // The emulator and the kernel must hold the same size, or the program's output would be laid
    // out for a different screen. options_ keeps the starting size.
    screen_.resize(rows, columns);
    if (::ioctl(master_fd_, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");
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

// --- run_streamed --------------------------------------------------------------------------

StreamRun run_streamed(std::string_view input, const RunOptions& options, std::chrono::milliseconds timeout) {
    IgnoreBrokenPipe no_sigpipe;
    int in[2], out[2], err[2];
    // Close-on-exec removes the pipe ends the program should not have. If it inherited the write
    // end of its own standard input, it would never see the end of that input. The copies made by
    // dup2 do not carry the flag.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) fail("pipe2");

    ExecArguments exec(options);
    const pid_t pid = ::fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        // No controlling terminal: the program must not find one to draw on.
        ::setsid();
        if (::dup2(in[0], STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0 || ::dup2(err[1], STDERR_FILENO) < 0)
            ::_exit(126);
        reset_signals_in_child();
        ::execve(exec.binary.c_str(), exec.argv.data(), exec.envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    int to_child = in[1];
    // Each pipe end has its own status flags, so the program's ends stay blocking.
    set_nonblocking(to_child);
    set_nonblocking(out[0]);
    set_nonblocking(err[0]);
    // With nothing to write, closing at once gives the program an immediate end of file.
    if (input.empty()) {
        ::close(to_child);
        to_child = -1;
    }

    StreamRun result;
    const auto deadline = Clock::now() + timeout;
    bool out_open = true, err_open = true;
    // All three pipes are served in one loop. Writing the whole input first could deadlock: the
    // program would block on a full output pipe while we blocked on its full input pipe.
    while (out_open || err_open || to_child >= 0) {
        const int left = remaining_ms(deadline);
        if (left == 0) break;
        // poll skips negative descriptors and reports no events for them, so a closed stream keeps
        // its slot and the indexes below stay fixed.
        pollfd fds[3] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}, {to_child, POLLOUT, 0}};
        if (::poll(fds, 3, left) < 0 && errno != EINTR) fail("poll");
        // Any event counts, not only POLLIN, because a closed pipe may report just a hang-up;
        // read_available then finds the end of file.
        if (fds[0].revents) out_open = read_available(out[0], result.output);
        if (fds[1].revents) err_open = read_available(err[0], result.errors);
        if (to_child >= 0 && fds[2].revents) {
            const ssize_t n = ::write(to_child, input.data(), input.size());
            if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
            // A program that stops reading early (it ended) simply gets no more input.
            if (input.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                ::close(to_child);
                to_child = -1;
            }
        }
    }
    // Still open only when the time ran out before all the input was taken.
    if (to_child >= 0) ::close(to_child);
    ::close(out[0]);
    ::close(err[0]);

    // Both streams closed means the program is ending; still, it gets only the time left.
    const int process_fd = open_process_fd(pid);
    for (;;) {
        int raw = 0;
        const pid_t got = ::waitpid(pid, &raw, WNOHANG);
        if (got == pid) {
            result.status = to_exit_status(raw);
            break;
        }
        const int left = remaining_ms(deadline);
        if (left == 0) {
            ::kill(pid, SIGKILL);
            // Waits for the killed child so that no zombie stays behind. result.status is left
            // empty on purpose, which tells the caller that the time ran out.
            while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        if (process_fd >= 0) {
            pollfd p{process_fd, POLLIN, 0};
            ::poll(&p, 1, left);
        } else {
            ::poll(nullptr, 0, std::min(left, kReapSliceMs));
        }
    }
    if (process_fd >= 0) ::close(process_fd);
    return result;
}

}  // namespace testing_support
