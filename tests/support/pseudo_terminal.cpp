// The pseudo-terminal runner and the stream runner (see pseudo_terminal.h).
#include "support/pseudo_terminal.h"

#include "support/process_state.h"

#include "terminal/probe.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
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

// The reason comes from errno, so call this straight after the call that failed, before another
// one can overwrite it.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

bool inherited_name_to_drop(std::string_view name) {
    // What the terminal, the locale and the key timing are is decided by the options alone.
    static constexpr std::string_view dropped[] = {"TERM", "COLORTERM", "LANG", "LANGUAGE",
                                                   "ESCDELAY", "COLUMNS", "LINES"};
    if (name.rfind("LC_", 0) == 0) return true;
    return std::find(std::begin(dropped), std::end(dropped), name) != std::end(dropped);
}

// Sets a variable, or without a value removes it.
void set_variable(std::vector<std::string>& environment, const std::string& name, const std::optional<std::string>& value) {
    // The equals sign belongs to the prefix, so that setting TERM leaves a variable such as
    // TERMINFO alone. Every entry of the name is erased first, which also clears duplicates.
    const std::string prefix = name + "=";
    std::erase_if(environment, [&](const std::string& entry) { return entry.rfind(prefix, 0) == 0; });
    if (value) environment.push_back(prefix + *value);
}

}  // namespace

// The descriptors of this process, listed before a fork so that the child can close every one
// the program must not get.
std::vector<int> open_descriptors() {
    std::vector<int> fds;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        // The listing itself needs a descriptor, which closedir releases. If it were listed, the
        // child would later close a number that may by then belong to something else.
        const int own = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            const int fd = std::atoi(entry->d_name);
            if (fd != own) fds.push_back(fd);
        }
        ::closedir(dir);
    }
    return fds;
}

std::vector<std::string> program_environment(const RunOptions& options) {
    // A whole environment replaces everything: neither the inherited variables nor the terminal,
    // locale and delay options are applied to it.
    if (options.whole_environment) return *options.whole_environment;
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        if (!inherited_name_to_drop(text.substr(0, text.find('=')))) environment.emplace_back(text);
    }
    if (!options.term.empty()) set_variable(environment, "TERM", options.term);
    if (options.colorterm) set_variable(environment, "COLORTERM", *options.colorterm);
    if (!options.locale.empty()) {
        set_variable(environment, "LANG", options.locale);
        set_variable(environment, "LC_ALL", options.locale);
    }
    if (options.escdelay) set_variable(environment, "ESCDELAY", *options.escdelay);
    // These come last, so they win over the options above. An entry without a value removes the
    // variable, even one that was just set.
    for (const auto& [name, value] : options.environment) set_variable(environment, name, value);
    return environment;
}

// argv and envp point into the strings of arguments and environment, so both vectors must be
// complete before the first pointer is taken and must not change afterwards. With a launcher,
// argv[0] is the launcher and the binary becomes its first argument. Both arrays end with the null
// pointer that execve requires.
ExecArguments::ExecArguments(const RunOptions& options) : environment(program_environment(options)) {
    if (!options.launcher.empty()) arguments.push_back(options.launcher);
    arguments.push_back(options.binary);
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
}

namespace {

// The descriptor becomes readable when the process ends, so poll can wait for output and for the
// end together. On -1 the callers fall back to looking every kReapSliceMs.
int open_process_fd(pid_t pid) {
#ifdef SYS_pidfd_open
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

// The system calls in which a program sits when it waits for a key.
bool is_input_wait(long number, unsigned long first_argument) {
#ifdef SYS_poll
    if (number == SYS_poll) return true;
#endif
#ifdef SYS_select
    if (number == SYS_select) return true;
#endif
    if (number == SYS_ppoll || number == SYS_pselect6) return true;
    // A plain read counts only on descriptor 0. The polling calls above count whatever descriptors
    // they watch.
    return number == SYS_read && first_argument == 0;
}

// Writes "key value" lines on a report pipe with no allocation, for a forked child.
void report_line(int fd, const char* key, long long value) {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%s %lld\n", key, value);
    if (n <= 0) return;
    // The line is far shorter than PIPE_BUF, so a single write puts it into the pipe whole. If the
    // reader has gone, nobody is left to tell, and the result is dropped.
    [[maybe_unused]] const ssize_t ignored = ::write(fd, line, static_cast<std::size_t>(n));
}


// Writing into a pipe whose reader has gone must be an error, not the end of the test program.
class IgnoreBrokenPipe {
public:
    IgnoreBrokenPipe() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &saved_);
    }
    // The disposition belongs to the whole process, so the previous one is put back when the guard
    // leaves scope, also on an exception.
    ~IgnoreBrokenPipe() { ::sigaction(SIGPIPE, &saved_, nullptr); }
    IgnoreBrokenPipe(const IgnoreBrokenPipe&) = delete;
    IgnoreBrokenPipe& operator=(const IgnoreBrokenPipe&) = delete;

private:
    struct sigaction saved_ {};
};

}  // namespace

// Rounds up, because callers take 0 as time over: 0.3 ms left gives 1, a deadline in the past
// gives 0. Two minutes give 60000, so a caller with a longer limit has to loop and ask again.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Ignored signals and the signal mask survive execve. Without this the program would inherit them
// from the test process, for example SIGPIPE ignored by IgnoreBrokenPipe. For SIGKILL and SIGSTOP
// the call merely fails.
void reset_signals_in_child() {
    for (int s = 1; s < NSIG; ++s) std::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

ExitStatus to_exit_status(int raw, const rusage& usage) {
    ExitStatus status = to_exit_status(raw);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    status.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return status;
}

// A raw status that is neither an exit nor a death by signal leaves both flags at their defaults,
// which describe() reports as an unknown end.
ExitStatus to_exit_status(int raw) {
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
    // Adds a line only for a field that changed, so an empty result means that the four flag words
    // and all control characters are equal. Line speeds are not compared.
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
            out += "c_cc[" + std::to_string(i) + "]: " + std::to_string(before.c_cc[i]) + " before, " +
                   std::to_string(after.c_cc[i]) + " after\n";
        }
    }
    return out;
}

// --- PtyRun --------------------------------------------------------------------------------

namespace {

// A pipe between the runner and its child, where `wanted`; both ends -1 otherwise.
std::array<int, 2> pipe_where(bool wanted) {
    std::array<int, 2> ends{-1, -1};
    if (wanted && ::pipe2(ends.data(), O_CLOEXEC) != 0) fail("pipe2");
    return ends;
}

}  // namespace

PtyRun::PtyRun(RunOptions options) : options_(std::move(options)), screen_(options_.rows, options_.columns) {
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
    if (::ioctl(master_fd_, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");
    if (::tcgetattr(slave_fd_, &termios_before_) != 0) fail("tcgetattr");

    const std::array<int, 2> report = pipe_where(options_.job_control || !options_.launcher.empty());
    const std::array<int, 2> foreground = pipe_where(options_.job_control && options_.background);
    const ExecArguments exec(options_);
    const std::vector<int> inherited = open_descriptors();

    started_ = Clock::now();
    child_ = ::fork();
    if (child_ < 0) fail("fork");
    if (child_ == 0) {
        if (options_.job_control) run_job_parent(exec, inherited, report[1], foreground[0]);
        start_program(exec, inherited, report[1]);
    }
    if (foreground[0] >= 0) ::close(foreground[0]);
    foreground_fd_ = foreground[1];
    pid_ = child_;
    pid_fd_ = open_process_fd(child_);
    if (report[1] >= 0) ::close(report[1]);
    report_fd_ = report[0];
    set_nonblocking(master_fd_);
    if (report_fd_ >= 0) {
        // The launcher or the job's parent names the program first thing.
        set_nonblocking(report_fd_);
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (report_.find('\n') == std::string::npos && remaining_ms(deadline) > 0) {
            pollfd p{report_fd_, POLLIN, 0};
            if (::poll(&p, 1, remaining_ms(deadline)) <= 0) break;
            if (!read_available(report_fd_, report_)) break;
        }
        long pid = 0;
        if (std::sscanf(report_.c_str(), "pid %ld", &pid) == 1) {
            pid_ = static_cast<pid_t>(pid);
        } else if (options_.job_control) {
            throw std::runtime_error("the program did not start");
        }
    }
}

void PtyRun::run_job_parent(const ExecArguments& exec, const std::vector<int>& inherited, int report, int foreground) {
    foreground_fd_ = foreground;
    const int given[] = {slave_fd_, report, foreground_fd_, options_.stdin_fd.value_or(-1), options_.stdout_fd.value_or(-1)};
    for (int fd : inherited) {
        if (fd > STDERR_FILENO && std::find(std::begin(given), std::end(given), fd) == std::end(given)) ::close(fd);
    }
    if (::setsid() < 0 || ::ioctl(slave_fd_, TIOCSCTTY, 0) != 0) ::_exit(126);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGTTOU, SIG_IGN);
    const pid_t program = ::fork();
    if (program < 0) ::_exit(126);
    if (program == 0) start_program(exec, {slave_fd_, options_.stdin_fd.value_or(-1), options_.stdout_fd.value_or(-1)}, -1);
    ::setpgid(program, program);
    report_line(report, "pid", program);
    int raw = 0;
    rusage usage{};
    if (foreground_fd_ >= 0) {
        foreground_when_told(program, foreground_fd_, raw, usage);
    } else {
        ::close(slave_fd_);
        while (::wait4(program, &raw, 0, &usage) < 0) {
            if (errno != EINTR) ::_exit(126);
        }
    }
    report_line(report, "raw", raw);
    report_line(report, "cpu_us", static_cast<long long>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000 +
                                      usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    report_line(report, "rss", usage.ru_maxrss);
    ::_exit(0);
}

void PtyRun::foreground_when_told(pid_t program, int told, int& raw, rusage& usage) {
    for (;;) {
        const pid_t got = ::wait4(program, &raw, WNOHANG, &usage);
        if (got == program) return;
        if (got < 0 && errno != EINTR) ::_exit(126);
        pollfd p{told, POLLIN, 0};
        if (::poll(&p, 1, kReapSliceMs) <= 0) continue;
        char byte = 0;
        if (::read(told, &byte, 1) == 1) {
            // As a shell's `fg`: the terminal first, then the continue.
            ::tcsetpgrp(slave_fd_, program);
            ::kill(-program, SIGCONT);
        }
        ::close(told);
        ::close(slave_fd_);
        while (::wait4(program, &raw, 0, &usage) < 0) {
            if (errno != EINTR) ::_exit(126);
        }
        return;
    }
}

void PtyRun::start_program(const ExecArguments& exec, const std::vector<int>& to_close, int report) {
    if (options_.job_control) {
        ::setpgid(0, 0);
        if (!options_.background && ::tcsetpgrp(slave_fd_, ::getpid()) != 0) ::_exit(126);
    } else {
        // A session of its own with the pseudo-terminal as its controlling terminal.
        if (::setsid() < 0) ::_exit(126);
        if (::ioctl(slave_fd_, TIOCSCTTY, 0) != 0) ::_exit(126);
    }
    auto open_or_exit = [](const char* path, int flags) {
        const int fd = ::open(path, flags, 0644);
        if (fd < 0) ::_exit(126);
        return fd;
    };
    int opened[3] = {-1, -1, -1};
    int wanted[4] = {slave_fd_, slave_fd_, slave_fd_, report};
    if (options_.stdin_fd) {
        wanted[0] = *options_.stdin_fd;
    } else if (options_.stdin_path) {
        wanted[0] = opened[0] = open_or_exit(options_.stdin_path->c_str(), O_RDONLY);
    }
    if (options_.stdout_fd) {
        wanted[1] = *options_.stdout_fd;
    } else if (options_.stdout_path) {
        wanted[1] = opened[1] = open_or_exit(options_.stdout_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    }
    if (options_.stderr_path) wanted[2] = opened[2] = open_or_exit(options_.stderr_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    if (options_.nonblocking_terminal) ::fcntl(slave_fd_, F_SETFL, ::fcntl(slave_fd_, F_GETFL) | O_NONBLOCK);
    // Moved out of the way first, so that no dup2 below overwrites one still needed.
    for (int& fd : wanted) {
        if (fd >= 0 && (fd = ::fcntl(fd, F_DUPFD, 10)) < 0) ::_exit(126);
    }
    for (int fd : to_close) {
        if (fd > STDERR_FILENO) ::close(fd);
    }
    for (int fd : opened) {
        if (fd >= 0) ::close(fd);
    }
    for (int target = 0; target < 4; ++target) {
        if (wanted[target] >= 0) {
            if (::dup2(wanted[target], target) < 0) ::_exit(126);
        } else if (target < 3) {
            ::close(target);
        }
    }
    for (int fd : wanted) {
        if (fd >= 0) ::close(fd);
    }
    if (options_.address_space) {
        const rlimit limit{*options_.address_space, *options_.address_space};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
    }
    reset_signals_in_child();
    for (const int s : options_.ignored_signals) std::signal(s, SIG_IGN);
    ::execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    ::_exit(127);
}

PtyRun::~PtyRun() {
    if (child_ > 0 && running()) {
        ::kill(pid_, SIGKILL);
        ::kill(pid_, SIGCONT);
        if (child_ != pid_) ::kill(child_, SIGKILL);
        reap(true);
    }
    for (int fd : {pid_fd_, master_fd_, slave_fd_, report_fd_, foreground_fd_}) {
        if (fd >= 0) ::close(fd);
    }
}

void PtyRun::send(std::string_view bytes) {
    while (!bytes.empty()) {
        if (!running() || master_fd_ < 0) return;  // nobody is at the keyboard
        const ssize_t n = ::write(master_fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The program is not reading its keyboard yet; keep taking its output meanwhile, so
            // that it is not the one that waits on us.
            pollfd p{master_fd_, POLLOUT | POLLIN, 0};
            // pump() can answer a terminal query and so call send() again. Such a reply may then
            // land between two parts of a long input.
            if (::poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) pump(0);
            continue;
        }
        fail("write to the terminal");
    }
}

void PtyRun::read_report(bool until_end) {
    if (report_fd_ < 0) return;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    for (;;) {
        // Without until_end this takes only what has already arrived. With it, the loop runs until
        // the write end closes, for at most two seconds in case some process still holds it.
        if (!read_available(report_fd_, report_)) break;  // the writer has gone: all is there
        if (!until_end || remaining_ms(deadline) == 0) return;
        pollfd p{report_fd_, POLLIN, 0};
        ::poll(&p, 1, remaining_ms(deadline));
    }
    ::close(report_fd_);
    report_fd_ = -1;
}

namespace {

// The bytes left in the terminal `fd`, whose settings are `now`, counted as the next reader in
// raw mode finds them: in canonical mode the count leaves out a last line without its end,
// which a shell's line editor still reads. Nothing when they cannot be counted.
std::optional<int> unread_bytes(int fd, const termios& now) {
    termios counting = now;
    counting.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    const bool canonical = (now.c_lflag & ICANON) != 0 && ::tcsetattr(fd, TCSANOW, &counting) == 0;
    int unread = 0;
    const bool counted = ::ioctl(fd, FIONREAD, &unread) == 0;
    if (canonical) ::tcsetattr(fd, TCSANOW, &now);
    if (!counted) return std::nullopt;
    return unread;
}

}  // namespace

void PtyRun::reap(bool block) {
    if (!running()) return;
    int raw = 0;
    rusage usage{};
    pid_t got;
    do {
        got = ::wait4(child_, &raw, block ? 0 : WNOHANG, &usage);
    } while (got < 0 && errno == EINTR);
    if (got != child_) return;
    ended_ = Clock::now();
    if (pid_fd_ >= 0) {
        ::close(pid_fd_);
        pid_fd_ = -1;
    }
    ExitStatus status = to_exit_status(raw, usage);
    max_rss_kib_ = usage.ru_maxrss;
    if (report_fd_ >= 0) {
        // The program's own end, as the launcher or the job's parent saw it.
        read_report(true);
        std::istringstream lines(report_);
        std::string key;
        long long value = 0;
        bool known = !options_.job_control;
        while (lines >> key >> value) {
            if (key == "rss") max_rss_kib_ = static_cast<long>(value);
            if (key == "status") status = ExitStatus{true, static_cast<int>(value), false, 0, 0};
            if (key == "raw") {
                status = to_exit_status(static_cast<int>(value));
                known = true;
            }
            if (key == "cpu_us") status.cpu_seconds = static_cast<double>(value) / 1e6;
        }
        if (!known) status = ExitStatus{};  // the parent died: nothing more to learn
    }
    status_ = status;
    // Nobody touches the terminal's settings any more: this is how the program left them.
    termios after{};
    if (::tcgetattr(slave_fd_, &after) == 0) termios_after_ = after;
    if (termios_after_) unread_after_ = unread_bytes(slave_fd_, after);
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
    if (master_fd_ < 0) return;
    // A process started by the program may still hold the terminal, and then the hang-up never
    // comes. Two seconds bound the wait.
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    for (;;) {
        const std::size_t before = received_.size();
        pollfd p{master_fd_, POLLIN, 0};
        const int left = remaining_ms(deadline);
        const int n = ::poll(&p, 1, left);
        if (n < 0 && errno == EINTR) continue;
        const bool open = n > 0 && read_available(master_fd_, received_);
        absorb(before);
        if (!open || left == 0) return;
    }
}

// Takes the offset at which the new bytes begin, because received_ keeps the whole output. Without
// emulation the bytes are only stored: the screen stays as it was and no query is answered.
void PtyRun::absorb(std::size_t from) {
    if (received_.size() <= from || !options_.emulate) return;
    screen_.feed(std::string_view(received_).substr(from));
    // A real terminal answers the program's queries; so does this one, while anyone listens.
    answer(screen_.take_replies());
}

namespace {

// The Primary Device Attributes answers (CSI ? ... c) among a terminal's replies.
std::string device_attributes_among(std::string_view replies) {
    std::string kept;
    for (std::size_t at = replies.find("\x1b[?"); at != std::string_view::npos; at = replies.find("\x1b[?", at + 1)) {
        // Skips parameters up to the final letter: ESC [ ? 62 ; 22 c is kept, while ESC [ ? 1 ; 2
        // R ends in another letter and is dropped. A reply cut off before its final letter is
        // dropped too.
        std::size_t end = at + 3;
        while (end < replies.size() && ((replies[end] >= '0' && replies[end] <= '9') || replies[end] == ';')) ++end;
        if (end < replies.size() && replies[end] == 'c') kept += replies.substr(at, end + 1 - at);
    }
    return kept;
}

}  // namespace

void PtyRun::answer(std::string replies) {
    if (!running()) return;
    switch (options_.answers) {
    case Answers::Emulator: break;
    case Answers::DeviceAttributesOnly: replies = device_attributes_among(replies); break;
    case Answers::Nothing: replies.clear(); break;
    case Answers::Scripted:
    case Answers::Scheduled:
        replies.clear();
        // The query may have come in two reads: the whole output is looked at.
        if (!asked_ && received_.find("\x1b[c") != std::string::npos) {
            asked_ = true;
            asked_at_ = Clock::now();
        }
        break;
    }
    if (!replies.empty()) send(replies);
    type_next_piece();
}

void PtyRun::type_next_piece() {
    if (!asked_ || pieces_typed_ >= options_.scripted_answer.size() || !running()) return;
    // The program has taken everything typed so far, and waits for more.
    int unread = 0;
    // The first piece goes out at once. Each later one waits until the input queue is empty and
    // the program blocks again, so that the program meets the pieces in separate reads instead of
    // one joined answer.
    if (pieces_typed_ > 0 && (::ioctl(slave_fd_, FIONREAD, &unread) != 0 || unread > 0 || !program_waits_for_input())) return;
    // The count rises before sending, because send() may pump and come back here, and would then
    // type the same piece twice.
    const std::string& piece = options_.scripted_answer[pieces_typed_++];
    send(piece);
}

int PtyRun::follow_schedule() {
    if (!asked_ || options_.answers != Answers::Scheduled) return -1;
    while (scheduled_done_ < options_.schedule.size() && running()) {
        const Scheduled& next = options_.schedule[scheduled_done_];
        const auto when = asked_at_ + next.at;
        if (Clock::now() < when) return remaining_ms(when);
        ++scheduled_done_;
        if (next.signal != 0) {
            kill(next.signal);
        } else {
            send(next.bytes);
        }
    }
    return -1;
}

bool PtyRun::pump(int timeout_ms) {
    if (!running()) return false;
    if (const int next = follow_schedule(); next >= 0 && (timeout_ms < 0 || timeout_ms > next)) timeout_ms = next;
    pollfd fds[2] = {{master_fd_, POLLIN, 0}, {pid_fd_, POLLIN, 0}};
    if (pid_fd_ < 0 && (timeout_ms < 0 || timeout_ms > kReapSliceMs)) timeout_ms = kReapSliceMs;
    // Scripted pieces still to type: look often whether the program waits for the next.
    if (asked_ && pieces_typed_ < options_.scripted_answer.size() && (timeout_ms < 0 || timeout_ms > 1)) timeout_ms = 1;
    const int n = ::poll(fds, 2, timeout_ms);
    if (n < 0 && errno != EINTR) fail("poll");
    bool open = true;
    const std::size_t before = received_.size();
    if (n > 0 && master_fd_ >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
        open = read_available(master_fd_, received_);
    absorb(before);
    type_next_piece();
    follow_schedule();
    reap(false);
    return open && running();
}

bool PtyRun::wait_for(const std::function<bool(const VtermScreen&)>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The condition is tested before the time, so a timeout of 0 still checks the present
        // screen, and output from the last pump is still judged.
        if (condition(screen_)) return true;
        // An ended program has been read to its last byte: nothing more will change.
        if (!running()) return false;
        const int left = remaining_ms(deadline);
        if (left == 0) return false;
        pump(left);
    }
}

std::string describe_terminal(const RunOptions& options) {
    if (options.whole_environment) return "an environment of its own";
    std::string out = options.term.empty() ? "TERM unset" : "TERM=" + options.term;
    out += options.colorterm ? ", COLORTERM=" + *options.colorterm : ", COLORTERM unset";
    return out;
}

bool PtyRun::wait_for_text(int row, std::string_view text, std::chrono::milliseconds timeout) {
    return wait_for([&](const VtermScreen& s) { return s.row_text(row).find(text) != std::string::npos; }, timeout);
}

bool PtyRun::wait_for_text(std::string_view text, std::chrono::milliseconds timeout) {
    return wait_for([&](const VtermScreen& s) { return s.contains(text); }, timeout);
}

bool PtyRun::program_waits_for_input() const {
    std::istringstream file(proc_text(pid_, "syscall"));
    std::string first;
    if (file >> first) {
        // The kernel writes "running", or the call number followed by its arguments in
        // hexadecimal. On x86-64, "0 0x0" is a read on descriptor 0 and counts as waiting, while
        // "1 0x1" is a write and does not.
        if (first == "running") return false;
        std::string argument;
        file >> argument;
        char* end = nullptr;
        const long number = std::strtol(first.c_str(), &end, 10);
        if (end != first.c_str()) return is_input_wait(number, std::strtoul(argument.c_str(), nullptr, 16));
    }
    // Where the system call cannot be seen, an interruptible sleep will do: a program blocked
    // writing has a full terminal queue, which the read that follows this check finds.
    return process_state(pid_) == 'S';
}

bool PtyRun::wait_for_frame(const std::function<bool(const VtermScreen&)>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pump(0);
        if (condition(screen_)) {
            // The screen is right; the frame is whole once the program blocks for its next key
            // with nothing left unread (a read after that finds the terminal's queue empty).
            if (!running()) return true;
            if (program_waits_for_input()) {
                // The program may have written just before it blocked. If the size grows from 500
                // to 620 here, the frame was not complete, and the condition is tested again on
                // the newer screen.
                const std::size_t seen = received_.size();
                pump(0);
                if (received_.size() == seen) return true;
                continue;
            }
            if (remaining_ms(deadline) == 0) return false;
            pump(1);  // the program is still busy: look again shortly
            continue;
        }
        if (!running()) return false;
        const int left = remaining_ms(deadline);
        if (left == 0) return false;
        pump(left);
    }
}

std::optional<ExitStatus> PtyRun::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (running()) {
        const int left = remaining_ms(deadline);
        if (left == 0) return std::nullopt;
        // Pumping while waiting matters: a program blocked on a full terminal queue could not
        // reach its end if nobody read its output.
        pump(left);
    }
    return status_;
}

std::string PtyRun::take_output() {
    std::string taken = received_.substr(taken_);
    // Only the offset moves. The bytes stay in received_, which answer() searches as a whole for
    // the query.
    taken_ = received_.size();
    return taken;
}

void PtyRun::kill(int signal) {
    if (running()) ::kill(pid_, signal);
}

void PtyRun::bring_to_foreground() {
    if (foreground_fd_ < 0) return;
    const char byte = 1;
    if (::write(foreground_fd_, &byte, 1) != 1) fail("bring to the foreground");
    ::close(foreground_fd_);
    foreground_fd_ = -1;
}

void PtyRun::resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    screen_.resize(rows, columns);
    // A changed size makes the kernel send SIGWINCH to the foreground process group. The emulated
    // screen is resized along with it, so that the redraw is read at the same dimensions.
    if (::ioctl(master_fd_, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");
}

void PtyRun::stop_output() {
    // Works like Ctrl-S: the program's writes to the terminal are held up until resume_output().
    // Once drain() has closed the slave, both calls do nothing.
    if (slave_fd_ >= 0 && ::tcflow(slave_fd_, TCOOFF) != 0) fail("tcflow");
}

void PtyRun::resume_output() {
    if (slave_fd_ >= 0 && ::tcflow(slave_fd_, TCOON) != 0) fail("tcflow");
}

void PtyRun::close_terminal() {
    if (master_fd_ >= 0) ::close(master_fd_);
    // With -1, send() returns at once, poll skips the entry and the destructor does not close it a
    // second time.
    master_fd_ = -1;
}

termios PtyRun::termios_now() const {
    termios now{};
    if (slave_fd_ < 0 || ::tcgetattr(slave_fd_, &now) != 0) fail("tcgetattr");
    return now;
}

std::string_view drawn_output(std::string_view received) {
    for (const bool extended : {true, false}) {
        for (const bool palette : {true, false}) {
            for (const bool glyph : {false, true}) {
                const std::string queries = terminal::probe_queries(terminal::ProbePlan{true, extended, palette, glyph});
                if (received.starts_with(queries)) return received.substr(queries.size());
            }
        }
    }
    return received;
}

// --- run_streamed --------------------------------------------------------------------------

StreamRun run_streamed(std::string_view input, const RunOptions& options, std::chrono::milliseconds timeout) {
    IgnoreBrokenPipe no_sigpipe;
    int in[2], out[2], err[2];
    // Close-on-exec keeps the spare ends out of the program; only the dup2 copies on 0 to 2
    // survive. If it kept the write end of its own input, it would never see the end of that
    // input.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) fail("pipe2");

    const ExecArguments exec(options);
    const pid_t pid = ::fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        // No controlling terminal: the program must not find one to draw on.
        ::setsid();
        if (::dup2(in[0], STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0 || ::dup2(err[1], STDERR_FILENO) < 0)
            ::_exit(126);
        reset_signals_in_child();
        ::execve(exec.argv[0], exec.argv.data(), exec.envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    int to_child = in[1];
    set_nonblocking(to_child);
    set_nonblocking(out[0]);
    set_nonblocking(err[0]);
    // With nothing to write, the pipe is closed at once, so the program's first read finds the end
    // of input.
    if (input.empty()) {
        ::close(to_child);
        to_child = -1;
    }

    StreamRun result;
    const auto deadline = Clock::now() + timeout;
    bool out_open = true, err_open = true;
    while (out_open || err_open || to_child >= 0) {
        const int left = remaining_ms(deadline);
        if (left == 0) break;
        pollfd fds[3] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}, {to_child, POLLOUT, 0}};
        if (::poll(fds, 3, left) < 0 && errno != EINTR) fail("poll");
        // Any event leads to a read, a hang-up included, since the last bytes and the end of the
        // stream are both found by reading.
        if (fds[0].revents) out_open = read_available(out[0], result.output);
        if (fds[1].revents) err_open = read_available(err[0], result.errors);
        if (to_child >= 0 && fds[2].revents) {
            const ssize_t n = ::write(to_child, input.data(), input.size());
            if (n > 0) {
                input.remove_prefix(static_cast<std::size_t>(n));
                // Counts the bytes accepted by the pipe, which can be more than the program has
                // read.
                result.taken += static_cast<std::size_t>(n);
            }
            // A program that stops reading early (it ended) simply gets no more input.
            if (input.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                ::close(to_child);
                to_child = -1;
            }
        }
    }
    if (to_child >= 0) ::close(to_child);
    ::close(out[0]);
    ::close(err[0]);

    // Both streams closed means the program is ending; still, it gets only the time left.
    const int process_fd = open_process_fd(pid);
    for (;;) {
        int raw = 0;
        rusage usage{};
        const pid_t got = ::wait4(pid, &raw, WNOHANG, &usage);
        if (got == pid) {
            result.status = to_exit_status(raw, usage);
            result.max_rss_kib = usage.ru_maxrss;
            break;
        }
        const int left = remaining_ms(deadline);
        // When time runs out the program is killed and collected, but status stays empty. That is
        // how the caller tells a timeout from an ending.
        if (left == 0) {
            ::kill(pid, SIGKILL);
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

// Reads what is there without waiting; false once the other end is closed for good.
bool read_available(int fd, std::string& into) {
    // The descriptor must be non-blocking, or the read after the last available byte would hang.
    // Bytes read before the end are appended even when the result is false.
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

}  // namespace testing_support
