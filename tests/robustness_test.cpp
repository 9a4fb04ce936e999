// The real program against the faults of the world around it: a terminal that goes away,
// readers that leave, standard streams that are closed or odd, unusable terminals and
// environments, too little memory, signals at any moment, stops, resizes in the middle of a
// frame, and input that tries to reach the terminal as control sequences. Whatever happens it
// ends with status 0, leaves the terminal as it found it and never spins.
//
// The program runs mostly as a job of a shell in the shared pseudo-terminal runner: in a
// process group of its own under a small parent, so that a stop really stops it and a hang-up
// reaches it the way it reaches a shell's job. A plain runner here starts it with no terminal,
// any standard streams and an address-space limit.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <poll.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "fuzz/terminal_output.h"
#include "guide/screen_flow.h"
#include "support/flow_output.h"
#include "support/memory_device.h"
#include "support/process_state.h"
#include "support/pty_run.h"
#include "support/readable_bytes.h"
#include "support/sanitizers.h"
#include "support/screen_texts.h"
#include "support/vterm_screen.h"

namespace {

using testing_support::comes_to;
using testing_support::shows_text;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing_support::blocked_in;
using testing_support::bytes_read;
using testing_support::has_ended;
using testing_support::process_cpu_seconds;
using testing_support::process_state;
using testing_support::stat_fields;
using testing_support::waits_without_time_limit;
using testing_support::write_calls;
using testing_support::wait_until;
using testing_support::ExitStatus;
using testing_support::kAddressSanitizer;
using testing_support::left_behind;
using testing_support::remaining_ms;
using testing_support::reset_signals_in_child;
using testing_support::set_nonblocking;
using testing_support::to_exit_status;
using testing_support::VtermScreen;

// A process that ended by itself must have used little processor time: the program only ever
// waits. One that spun on a dead descriptor before it ended would have used far more.
constexpr double kMostCpuSeconds = 0.5;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// --- the environment and the limits --------------------------------------------------------

using testing_support::Variable;  // a variable to set (with a value) or to remove (without)

void limit_address_space(std::optional<rlim_t> bytes) {
    if (!bytes) return;
    const rlimit limit{*bytes, *bytes};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
}

// Whether the process has come to wait: asleep in the kernel.
::testing::AssertionResult falls_asleep(pid_t pid) {
    if (wait_until([&] { return process_state(pid) == 'S'; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the program never went to sleep (state " << process_state(pid) << ")";
}

// Whether a waiting process keeps still: asleep, and its processor time does not grow by
// more than a tenth of a second while it is watched. A spinning process gets there at once.
::testing::AssertionResult stays_idle(pid_t pid) {
    if (const auto asleep = falls_asleep(pid); !asleep) return asleep;
    const double before = process_cpu_seconds(pid);
    if (wait_until([&] { return process_cpu_seconds(pid) > before + 0.1; }, 600ms))
        return ::testing::AssertionFailure() << "the program burns processor time while it waits";
    return ::testing::AssertionSuccess();
}

// --- the job-control runner ----------------------------------------------------------------

constexpr int kClosed = testing_support::kClosedStream;  // a standard stream that is not open at all

// The program as a job of a shell, in a pseudo-terminal of its own (RunOptions::job_control).
struct JobOptions : testing_support::RunOptions {
    JobOptions() { job_control = true; }
};

class JobRun : public testing_support::PtyRun {
public:
    explicit JobRun(JobOptions options = {}) : PtyRun(std::move(options)) {}
};

// --- the plain runner ----------------------------------------------------------------------

struct PlainOptions {
    int stdin_fd = kClosed;  // kClosed: not open
    int stdout_fd = kClosed;
    int stderr_fd = kClosed;
    std::vector<Variable> environment;
    std::optional<rlim_t> address_space;
    std::string binary = TMG_BINARY;
};

PlainOptions streams(int stdin_fd, int stdout_fd, int stderr_fd = kClosed) {
    PlainOptions options;
    options.stdin_fd = stdin_fd;
    options.stdout_fd = stdout_fd;
    options.stderr_fd = stderr_fd;
    return options;
}

// The program in a session of its own with no terminal, its standard streams as given.
class PlainRun {
public:
    explicit PlainRun(const PlainOptions& options) {
        testing_support::RunOptions run_options;
        run_options.environment = options.environment;
        run_options.binary = options.binary;
        const testing_support::ExecArguments exec(run_options);
        std::vector<int> to_close = testing_support::open_descriptors();
        std::erase_if(to_close, [&](int fd) {
            return fd == options.stdin_fd || fd == options.stdout_fd || fd == options.stderr_fd;
        });
        pid_ = ::fork();
        if (pid_ < 0) fail("fork");
        if (pid_ == 0) {
            ::setsid();
            // Moved out of the way first, so that no dup2 below overwrites one still needed.
            int wanted[3] = {options.stdin_fd, options.stdout_fd, options.stderr_fd};
            for (int& fd : wanted) {
                if (fd >= 0) fd = ::fcntl(fd, F_DUPFD, 10);
            }
            for (int fd : to_close) ::close(fd);
            for (int target = 0; target < 3; ++target) {
                if (wanted[target] >= 0) {
                    if (::dup2(wanted[target], target) < 0) ::_exit(126);
                } else {
                    ::close(target);
                }
            }
            for (int fd : wanted) {
                if (fd > STDERR_FILENO) ::close(fd);
            }
            limit_address_space(options.address_space);
            reset_signals_in_child();
            ::execve(exec.argv[0], exec.argv.data(), exec.envp.data());
            ::_exit(127);
        }
    }
    ~PlainRun() {
        if (!outcome_) {
            ::kill(pid_, SIGKILL);
            int raw = 0;
            while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
            }
        }
    }
    PlainRun(const PlainRun&) = delete;
    PlainRun& operator=(const PlainRun&) = delete;

    pid_t pid() const { return pid_; }

    std::optional<ExitStatus> wait_exit(std::chrono::milliseconds timeout = 5s) {
        const bool ended = wait_until([&] { return reap(); }, timeout);
        if (!ended) return std::nullopt;
        return outcome_;
    }

private:
    bool reap() {
        if (outcome_) return true;
        int raw = 0;
        rusage usage{};
        if (::wait4(pid_, &raw, WNOHANG, &usage) != pid_) return false;
        outcome_ = to_exit_status(raw, usage);
        return true;
    }

    pid_t pid_ = -1;
    std::optional<ExitStatus> outcome_;
};

// A pipe with both ends held here until given away or closed.
struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe2");
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void close_read() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void close_write() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

using testing_support::read_available;

// Reads a pipe until `condition` holds for what came, or it ends, or the time is up.
bool read_until(int fd, std::string& into, const std::function<bool(const std::string&)>& condition,
                std::chrono::milliseconds timeout = 5s) {
    set_nonblocking(fd);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (condition(into)) return true;
        const int left = remaining_ms(deadline);
        if (left == 0) return false;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, left);
        if (!read_available(fd, into)) return condition(into);
    }
}

// --- expectations --------------------------------------------------------------------------

::testing::AssertionResult ended_quietly(const std::optional<ExitStatus>& outcome) {
    if (!outcome) return ::testing::AssertionFailure() << "the program did not end";
    if (!outcome->exited || outcome->code != 0)
        return ::testing::AssertionFailure() << "the program " << testing_support::describe(*outcome);
    if (outcome->cpu_seconds > kMostCpuSeconds)
        return ::testing::AssertionFailure() << "the program used " << outcome->cpu_seconds << " s of processor time";
    return ::testing::AssertionSuccess();
}

std::string settings_change(const termios& before, const std::optional<termios>& after) {
    if (!after) return "the settings could not be read back";
    return testing_support::termios_difference(before, *after);
}

bool is_raw(const termios& t) { return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0; }



namespace texts = testing_support::texts;

const std::string& kDisclaimerQuestion = texts::kDisclaimer2;
const std::string kTitleLine(testing_support::words_of(texts::kTitleLine));
const std::string& kColorPrompt = texts::kFirstPrompt;

// The title screen, all of it there: its top, its box and the question at its foot.
bool shows_title(const VtermScreen& s) {
    return s.row_text(2).find(kTitleLine) != std::string::npos &&
           s.row_text(8).find(testing_support::seen(texts::kIntroductionTop)) != std::string::npos &&
           s.row_text(23).find(kDisclaimerQuestion) != std::string::npos;
}

bool any_cell_holds(const VtermScreen& s, char32_t glyph, int rows, int columns) {
    for (int row = 1; row <= std::min(rows, s.rows()); ++row) {
        for (int column = 1; column <= std::min(columns, s.columns()); ++column) {
            if (s.cell(row, column).glyph == glyph) return true;
        }
    }
    return false;
}

// Fills the screen's 80 by 25 cells with Z, as a terminal shows whatever else was there.
std::string scribbled_screen() {
    std::string bytes = "\x1b[0m\x1b[H";
    for (int row = 1; row <= 25; ++row) bytes += "\x1b[" + std::to_string(row) + "H" + std::string(80, 'Z');
    return bytes;
}

// Types N at the disclaimer and a key at the closing pause; the program must then end.
void finish_normally(JobRun& run) {
    run.send("N");
    ASSERT_TRUE(shows_text(run, texts::kReturnToDos)) << "the closing screen never came";
    run.send("\r");
}

// ===========================================================================================
// The terminal goes away.

enum class Loss { HangUpSignal, TerminalClosed, TerminalClosedWhileDrawing, TerminalClosedAndHangUpSignal };

std::string loss_name(Loss loss) {
    switch (loss) {
        case Loss::HangUpSignal: return "HangUpSignal";
        case Loss::TerminalClosed: return "TerminalClosed";
        case Loss::TerminalClosedWhileDrawing: return "TerminalClosedWhileDrawing";
        case Loss::TerminalClosedAndHangUpSignal: return "TerminalClosedAndHangUpSignal";
    }
    return "";
}

void PrintTo(Loss loss, std::ostream* out) { *out << loss_name(loss); }

class TerminalGoesAway : public ::testing::TestWithParam<Loss> {};

TEST_P(TerminalGoesAway, EndsAtOnceWithStatus0AndDoesNotSpin) {
    JobRun run;
    ASSERT_TRUE(comes_to(run, shows_title, "title screen")) << "the title screen never came";
    ASSERT_TRUE(falls_asleep(run.pid()));
    switch (GetParam()) {
        case Loss::HangUpSignal:
            run.kill(SIGHUP);
            break;
        case Loss::TerminalClosed:
            run.close_terminal();
            break;
        case Loss::TerminalClosedWhileDrawing:
            run.stop_output();
            run.send("x");  // not an answer: the question is drawn again, and the drawing waits
            ASSERT_TRUE(wait_until([&] { return blocked_in(run.pid()) == SYS_write; })) << "the program is not writing";
            run.close_terminal();
            break;
        case Loss::TerminalClosedAndHangUpSignal:
            run.close_terminal();
            run.kill(SIGHUP);
            break;
    }
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
}

INSTANTIATE_TEST_SUITE_P(Ways, TerminalGoesAway,
                         ::testing::Values(Loss::HangUpSignal, Loss::TerminalClosed, Loss::TerminalClosedWhileDrawing,
                                           Loss::TerminalClosedAndHangUpSignal),
                         [](const auto& info) { return loss_name(info.param); });

// ===========================================================================================
// Standard output whose reader has gone.

TEST(BrokenOutput, AReaderGoneBeforeTheStartEndsTheProgramQuietly) {
    Pipe input, output, errors;
    output.close_read();
    PlainRun run(streams(input.read, output.write, errors.write));
    input.close_read();
    output.close_write();
    errors.close_write();
    // The keyboard stays silent: the failed write alone must end the program.
    const auto outcome = run.wait_exit();
    EXPECT_TRUE(ended_quietly(outcome));
    std::string said;
    read_until(errors.read, said, [](const std::string&) { return false; }, 1s);
    EXPECT_EQ(said, "");
}

// As with `tintomagravello | head -1`: the reader takes a line and leaves, the program goes on
// writing at the next key and must end without a word.
TEST(BrokenOutput, AReaderThatLeavesAfterTheFirstLine) {
    Pipe input, output, errors;
    PlainRun run(streams(input.read, output.write, errors.write));
    input.close_read();
    output.close_write();
    errors.close_write();
    std::string got;
    ASSERT_TRUE(read_until(output.read, got, [](const std::string& s) { return s.find(texts::kQexSoftware + "\r\n") != std::string::npos; }));
    output.close_read();
    ASSERT_EQ(::write(input.write, "x", 1), 1);  // not an answer: the question is written again
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
    std::string said;
    read_until(errors.read, said, [](const std::string&) { return false; }, 1s);
    EXPECT_EQ(said, "");
}

// The keys from the terminal, the texts into a pipe whose reader is gone: the screen is on the
// terminal, and the terminal is handed back as it was.
TEST(BrokenOutput, WithKeysFromTheTerminalTheTerminalIsHandedBack) {
    Pipe output;
    output.close_read();
    JobOptions options;
    options.stdout_fd = output.write;
    JobRun run(options);
    output.close_write();
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
    EXPECT_EQ(settings_change(run.termios_before(), run.termios_after()), "");
}

// Keys from the terminal and no standard output at all: the texts have nowhere to go, and
// they must not turn up on the terminal instead.
TEST(BrokenOutput, AClosedStandardOutputEndsQuietlyAndNoTextLandsOnTheTerminal) {
    JobOptions options;
    options.stdout_fd = kClosed;
    JobRun run(options);
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
    EXPECT_EQ(run.received().find(texts::kQexSoftware), std::string::npos) << "a text reached the terminal";
    EXPECT_EQ(settings_change(run.termios_before(), run.termios_after()), "");
}

// ===========================================================================================
// Standard input that gives nothing.

enum class Input { Closed, EmptyFile, EmptyPipe, Directory };

std::string input_name(Input input) {
    switch (input) {
        case Input::Closed: return "Closed";
        case Input::EmptyFile: return "EmptyFile";
        case Input::EmptyPipe: return "EmptyPipe";
        case Input::Directory: return "Directory";
    }
    return "";
}

// The descriptor to give as standard input (kClosed for none); owns what it opens.
class InputSource {
public:
    explicit InputSource(Input kind) {
        switch (kind) {
            case Input::Closed: break;
            case Input::EmptyFile: fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC); break;
            case Input::EmptyPipe:
                fd_ = pipe_.read;
                pipe_.close_write();
                break;
            case Input::Directory: fd_ = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC); break;
        }
        if (kind != Input::Closed && fd_ < 0) fail("input");
        owned_ = kind != Input::EmptyPipe;
    }
    ~InputSource() {
        if (owned_ && fd_ >= 0) ::close(fd_);
    }
    InputSource(const InputSource&) = delete;
    InputSource& operator=(const InputSource&) = delete;
    int fd() const { return fd_; }

private:
    Pipe pipe_;
    int fd_ = kClosed;
    bool owned_ = true;
};

void PrintTo(Input input, std::ostream* out) { *out << input_name(input); }

class NothingToRead : public ::testing::TestWithParam<Input> {};

// As at the end of a file: the title and the question are written, the first key read finds
// nothing, and the program ends without another byte.
TEST_P(NothingToRead, WithOutputToAPipeEndsAtTheFirstKeyLikeAnEmptyFile) {
    InputSource input(GetParam());
    Pipe output, errors;
    PlainRun run(streams(input.fd(), output.write, errors.write));
    output.close_write();
    errors.close_write();
    std::string written, said;
    read_until(output.read, written, [](const std::string&) { return false; });
    read_until(errors.read, said, [](const std::string&) { return false; }, 1s);
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
    EXPECT_EQ(written, testing_support::flow_output(""));
    EXPECT_EQ(said, "");
}

TEST_P(NothingToRead, WithTheScreenOnTheTerminalEndsAtTheFirstKeyAndHandsTheTerminalBack) {
    InputSource input(GetParam());
    JobOptions options;
    options.stdin_fd = input.fd();
    JobRun run(options);
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
    EXPECT_TRUE(shows_title(run.screen())) << "the title screen stays where it was drawn";
    EXPECT_EQ(settings_change(run.termios_before(), run.termios_after()), "");
    EXPECT_EQ(left_behind(run.screen()), "");
}

INSTANTIATE_TEST_SUITE_P(Inputs, NothingToRead,
                         ::testing::Values(Input::Closed, Input::EmptyFile, Input::EmptyPipe, Input::Directory),
                         [](const auto& info) { return input_name(info.param); });

// A non-blocking pipe with nobody writing yet is not an end: the program waits for bytes
// without spinning, takes them when they come and ends at the end of the pipe.
TEST(NonBlockingInput, APipeWaitsIdleForBytesAndEndsAtItsEnd) {
    Pipe input, output;
    set_nonblocking(input.read);
    PlainRun run(streams(input.read, output.write));
    input.close_read();
    output.close_write();
    std::string written;
    ASSERT_TRUE(read_until(output.read, written, [](const std::string& s) { return s.find(texts::kDisclaimer2) != std::string::npos; }));
    EXPECT_TRUE(stays_idle(run.pid()));
    ASSERT_EQ(::write(input.write, "N", 1), 1);
    ASSERT_TRUE(read_until(output.read, written, [](const std::string& s) { return s.find(texts::kReturnToDos) != std::string::npos; }));
    EXPECT_TRUE(stays_idle(run.pid()));
    input.close_write();
    read_until(output.read, written, [](const std::string&) { return false; });
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
    EXPECT_EQ(written, testing_support::flow_output("N"));
}

// A terminal left non-blocking by an earlier program: the waits still sleep.
TEST(NonBlockingInput, ATerminalLeftNonBlockingWaitsIdleForKeys) {
    JobOptions options;
    options.nonblocking_terminal = true;
    JobRun run(options);
    ASSERT_TRUE(comes_to(run, shows_title, "title screen"));
    EXPECT_TRUE(stays_idle(run.pid()));
    finish_normally(run);
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
    EXPECT_EQ(settings_change(run.termios_before(), run.termios_after()), "");
}

// A terminal left non-blocking whose output pauses (flow control, a slow link): the frame waits
// for the terminal to take it, as with a blocking terminal; a pause is not a terminal gone.
TEST(NonBlockingInput, ATerminalLeftNonBlockingWaitsForItsOutputToFlowAgain) {
    JobOptions options;
    options.nonblocking_terminal = true;
    JobRun run(options);
    ASSERT_TRUE(comes_to(run, shows_title, "title screen"));
    run.stop_output();
    run.send("x");  // not an answer: the question is drawn again, and the drawing waits
    EXPECT_FALSE(run.wait_exit(1500ms).has_value()) << "the program gave up on a terminal that only paused";
    EXPECT_TRUE(stays_idle(run.pid()));
    run.resume_output();
    EXPECT_TRUE(run.wait_for([](const VtermScreen& s) { return s.row_text(2).find(kDisclaimerQuestion) != std::string::npos; }))
        << "the frame never arrived";
    finish_normally(run);
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
    EXPECT_EQ(settings_change(run.termios_before(), run.termios_after()), "");
}

// ===========================================================================================
// Terminals the screen cannot be shown on.

class UnusableTerminal : public ::testing::TestWithParam<const char*> {};

TEST_P(UnusableTerminal, SaysWhatIsNeededInOneLineAndWritesNothingElse) {
    testing_support::RunOptions options;
    options.term = GetParam();  // empty: TERM unset
    testing_support::PtyRun run(options);
    const auto status = run.wait_exit();
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_EQ(*status, (ExitStatus{true, 0, false, 0})) << testing_support::describe(*status);
    // Standard error is the terminal here, so the message is all the terminal receives.
    const std::string& got = run.received();
    EXPECT_EQ(got.find('\x1b'), std::string::npos) << "an escape sequence reached the terminal";
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got.substr(got.size() - 2), "\r\n");
    EXPECT_EQ(got.find('\n'), got.size() - 1) << "more than one line: " << got;
    EXPECT_NE(got.find("terminal"), std::string::npos) << got;
    EXPECT_NE(got.find("TERM"), std::string::npos) << got;
    ASSERT_TRUE(run.termios_after().has_value());
    EXPECT_EQ(testing_support::termios_difference(run.termios_before(), *run.termios_after()), "");
}

INSTANTIATE_TEST_SUITE_P(Terms, UnusableTerminal, ::testing::Values("", "dumb"),
                         [](const auto& info) { return std::string(info.param).empty() ? std::string("Unset") : std::string(info.param); });

// Without any terminal, what TERM says does not matter: the texts go out as always.
TEST(UnusableTerminal, IsNoObstacleWhenNoTerminalIsUsed) {
    for (const char* term : {"", "dumb"}) {
        testing_support::RunOptions options;
        options.term = term;
        const auto run = testing_support::run_streamed("N\n", options);
        ASSERT_TRUE(run.status.has_value());
        EXPECT_EQ(*run.status, (ExitStatus{true, 0, false, 0})) << "TERM=" << term;
        EXPECT_EQ(run.output, testing_support::flow_output("N\n")) << "TERM=" << term;
        EXPECT_EQ(run.errors, "") << "TERM=" << term;
    }
}

// ===========================================================================================
// Nonsense in the environment gives the defaults.

struct Nonsense {
    const char* name;
    std::vector<Variable> environment;
};

void PrintTo(const Nonsense& nonsense, std::ostream* out) { *out << nonsense.name; }

class NonsenseEnvironment : public ::testing::TestWithParam<Nonsense> {};

TEST_P(NonsenseEnvironment, TheProgramWorksWithItsDefaults) {
    JobOptions options;
    options.environment = GetParam().environment;
    JobRun run(options);
    ASSERT_TRUE(comes_to(run, shows_title, "title screen")) << "the title screen never came";
    // The default colors (the 16 of SGR) and glyphs (UTF-8): the shade line in light blue.
    const auto shade = run.screen().cell(1, 4);
    EXPECT_EQ(shade.glyph, U'▒');
    EXPECT_TRUE(run.screen().color_shows(shade.foreground, 9, testing_support::kDefaultColors)) << run.screen().describe(1, 4);
    // The default escape delay: a lone Esc is a key after a moment, not never and not as part
    // of what follows. It is no answer, so the question is asked again on a cleared screen.
    run.send("\x1b");
    EXPECT_TRUE(run.wait_for([](const VtermScreen& s) { return s.row_text(2).find(kDisclaimerQuestion) != std::string::npos; }))
        << "a lone Esc was never taken as a key";
    finish_normally(run);
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
    EXPECT_EQ(settings_change(run.termios_before(), run.termios_after()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Variables, NonsenseEnvironment,
    ::testing::Values(
        Nonsense{"EscDelayWord", {{"ESCDELAY", "soon"}}}, Nonsense{"EscDelayNegative", {{"ESCDELAY", "-25"}}},
        Nonsense{"EscDelayHuge", {{"ESCDELAY", "99999999999999999999"}}},
        Nonsense{"EscDelayTrailingJunk", {{"ESCDELAY", "25ms"}}}, Nonsense{"EscDelayEmpty", {{"ESCDELAY", ""}}},
        Nonsense{"LocaleUnknown", {{"LANG", "xx_YY.NOPE-9"}, {"LC_ALL", "xx_YY.NOPE-9"}}},
        Nonsense{"LocaleGarbage", {{"LANG", "\x01\xff/../.."}, {"LC_ALL", "\x01\xff/../.."}}},
        Nonsense{"ColortermUnknown", {{"COLORTERM", "purple"}}}, Nonsense{"ColortermEmpty", {{"COLORTERM", ""}}},
        Nonsense{"AllAtOnce",
                 {{"ESCDELAY", "-"}, {"LANG", "nonsense"}, {"LC_ALL", "nonsense"}, {"COLORTERM", "\x1b]0;x\x07"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ===========================================================================================
// Out of memory at the start.

enum class Start { LoaderFailed, OutOfMemory, Ran, Other };

struct LimitedRun {
    Start start = Start::Other;
    std::string output, errors;
    std::optional<ExitStatus> outcome;
};

// The program with no terminal and an empty standard input under an address-space limit.
// Under these limits the program runs linked dynamically. Linked statically, it has no loader
// to fail cleanly: in a narrow band the C library's own start-up crashes before main, which
// would hide whether the program's code ever does.
const std::string kUnderLimitBinary = TMG_DYNAMIC_BINARY;

LimitedRun run_with_limit(rlim_t bytes) {
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    Pipe output, errors;
    LimitedRun result;
    {
        PlainOptions options = streams(null, output.write, errors.write);
        options.address_space = bytes;
        options.binary = kUnderLimitBinary;
        PlainRun run(options);
        ::close(null);
        output.close_write();
        errors.close_write();
        read_until(output.read, result.output, [](const std::string&) { return false; });
        read_until(errors.read, result.errors, [](const std::string&) { return false; });
        result.outcome = run.wait_exit();
    }
    const bool exited_0 = result.outcome && result.outcome->exited && result.outcome->code == 0;
    // The program never exits with 127; the system's loader does, when it cannot map or
    // allocate what it needs before any of the program runs.
    if (result.outcome && result.outcome->exited && result.outcome->code == 127 && result.output.empty()) {
        result.start = Start::LoaderFailed;
    } else if (exited_0 && result.output == "\r\n" + texts::kOutOfMemory && result.errors.empty()) {
        result.start = Start::OutOfMemory;
    } else if (exited_0 && result.output == testing_support::flow_output("") && result.errors.empty()) {
        result.start = Start::Ran;
    }
    return result;
}

constexpr rlim_t kPage = 4096;

// The smallest limit, in pages, under which the system's loader can start the program at all;
// below it nothing of the program runs.
rlim_t smallest_loadable_limit() {
    rlim_t low = 256 * kPage, high = 64 * 1024 * kPage;  // 1 MiB fails, 256 MiB is plenty
    if (run_with_limit(high).start != Start::Ran) return 0;
    while (high - low > kPage) {
        const rlim_t middle = (low + high) / 2 / kPage * kPage;
        (run_with_limit(middle).start == Start::LoaderFailed ? low : high) = middle;
    }
    return high;
}

// Under every limit from where the loader first manages to where the program runs normally,
// the program either says "Out of memory" and nothing else, or runs, or (at a few limits) the
// loader fails before the program's first instruction: it never crashes for want of memory.
TEST(OutOfMemory, EveryTooSmallLimitGivesTheMessageAndStatus0) {
    if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
    const rlim_t loadable = smallest_loadable_limit();
    ASSERT_NE(loadable, 0u) << "the program does not run even with 256 MiB";
    int messages = 0;
    bool ran = false;
    // The text memory is 256 KiB: the band where only it fails lies within a few MiB above.
    for (rlim_t limit = loadable; limit < loadable + 4 * 1024 * 1024 && !(ran && messages > 0); limit += kPage) {
        const LimitedRun run = run_with_limit(limit);
        ASSERT_TRUE(run.start != Start::Other)
            << "under a limit of " << limit << " bytes: " << (run.outcome ? testing_support::describe(*run.outcome) : "no end")
            << ", output \"" << run.output << "\", errors \"" << run.errors << "\"";
        if (run.start == Start::OutOfMemory) ++messages;
        if (run.start == Start::Ran) ran = true;
    }
    EXPECT_GT(messages, 0) << "no limit lets the program start and then lack its text memory";
}

// On the terminal: the message at the cursor, no screen, the terminal untouched.
TEST(OutOfMemory, OnTheTerminalTheMessageIsAllThatIsShown) {
    if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
    const rlim_t loadable = smallest_loadable_limit();
    ASSERT_NE(loadable, 0u);
    bool seen = false;
    for (rlim_t limit = loadable; limit < loadable + 4 * 1024 * 1024 && !seen; limit += kPage) {
        JobOptions options;
        options.address_space = limit;
        options.binary = kUnderLimitBinary;
        JobRun run(options);
        const auto outcome = run.wait_exit();
        ASSERT_TRUE(outcome.has_value()) << "under a limit of " << limit << " bytes the program did not end";
        if (outcome->exited && outcome->code == 127) continue;  // the loader again
        ASSERT_TRUE(ended_quietly(outcome)) << "under a limit of " << limit << " bytes";
        if (run.received().find(texts::kOutOfMemory) == std::string::npos) {
            ASSERT_TRUE(shows_title(run.screen())) << "under a limit of " << limit << " bytes: neither message nor screen";
            continue;
        }
        seen = true;
        std::string without_returns = run.received();
        std::erase(without_returns, '\r');  // the terminal's own output processing adds some
        EXPECT_EQ(without_returns, "\n" + texts::kOutOfMemory) << "under a limit of " << limit << " bytes";
        EXPECT_EQ(run.screen().row_text(2).substr(0, texts::kOutOfMemory.size() + 1), texts::kOutOfMemory + " ");
        EXPECT_EQ(run.screen().cursor_row(), 2);
        EXPECT_EQ(run.screen().cursor_column(), 14);
        EXPECT_EQ(settings_change(run.termios_before(), run.termios_after()), "");
    }
    EXPECT_TRUE(seen) << "no limit lets the program start and then lack its text memory";
}

// ===========================================================================================
// Signals from outside.

struct EndSignal {
    int signal;
    bool while_drawing;
};

void PrintTo(const EndSignal& end, std::ostream* out) {
    *out << sigabbrev_np(end.signal) << (end.while_drawing ? " while drawing" : " while waiting");
}

class EndSignals : public ::testing::TestWithParam<EndSignal> {};

TEST_P(EndSignals, EndWithStatus0AndHandTheTerminalBack) {
    JobRun run;
    ASSERT_TRUE(comes_to(run, shows_title, "title screen"));
    if (GetParam().while_drawing) {
        // The next frame is held in the middle of its write by the terminal's flow control.
        run.stop_output();
        run.send("x");
        ASSERT_TRUE(wait_until([&] { return blocked_in(run.pid()) == SYS_write; })) << "the program is not writing";
        run.kill(GetParam().signal);
        run.resume_output();
    } else {
        run.kill(GetParam().signal);
    }
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
    EXPECT_EQ(settings_change(run.termios_before(), run.termios_after()), "");
    if (GetParam().while_drawing) {
        // The frame was finished before the end, so the screen shows it whole.
        EXPECT_NE(run.screen().row_text(2).find(kDisclaimerQuestion), std::string::npos) << run.screen().row_text(2);
    }
    EXPECT_EQ(left_behind(run.screen()), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignals,
                         ::testing::Values(EndSignal{SIGTERM, false}, EndSignal{SIGINT, false}, EndSignal{SIGQUIT, false},
                                           EndSignal{SIGHUP, false}, EndSignal{SIGTERM, true}, EndSignal{SIGINT, true},
                                           EndSignal{SIGQUIT, true}),
                         [](const auto& info) {
                             return std::string(sigabbrev_np(info.param.signal)) +
                                    (info.param.while_drawing ? "WhileDrawing" : "WhileWaiting");
                         });

// With no terminal at all, waiting for the next byte of a pipe that stays silent.
class EndSignalsWithoutTerminal : public ::testing::TestWithParam<int> {};

TEST_P(EndSignalsWithoutTerminal, EndWithStatus0AndNothingMoreWritten) {
    Pipe input, output;
    PlainRun run(streams(input.read, output.write));
    input.close_read();
    output.close_write();
    std::string written;
    ASSERT_TRUE(read_until(output.read, written, [](const std::string& s) { return s.find(texts::kDisclaimer2) != std::string::npos; }));
    ASSERT_TRUE(falls_asleep(run.pid()));
    ::kill(run.pid(), GetParam());
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
    read_until(output.read, written, [](const std::string&) { return false; });
    EXPECT_EQ(written, testing_support::flow_output(""));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignalsWithoutTerminal, ::testing::Values(SIGTERM, SIGINT, SIGQUIT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// An end signal while the output waits for room ends the run at once: the terminal's settings
// are handed back without waiting for the output to drain. The program is made to wait in its
// write by flow control, or by a reader that stops reading while resizes pile up frames.
enum class Stall { FlowControl, ReaderStops };

struct StalledEnd {
    Stall stall;
    int signal;
};

void PrintTo(const StalledEnd& end, std::ostream* out) {
    *out << (end.stall == Stall::FlowControl ? "flow control, " : "reader stops, ") << sigabbrev_np(end.signal);
}

class StalledOutput : public ::testing::TestWithParam<StalledEnd> {};

TEST_P(StalledOutput, AnEndSignalEndsTheRunAtOnceAndHandsTheSettingsBack) {
    JobRun run;
    ASSERT_TRUE(comes_to(run, shows_title, "title screen"));
    if (GetParam().stall == Stall::FlowControl) {
        run.stop_output();
        run.send("x");
    } else {
        // Nothing of the terminal is read from here on: each resize queues a whole frame.
        for (int i = 0; i < 400 && blocked_in(run.pid()) != SYS_write; ++i) {
            run.resize(25 + i % 2, 80);
            wait_until([&] { return blocked_in(run.pid()) == SYS_write || process_state(run.pid()) == 'S'; }, 200ms);
        }
    }
    ASSERT_TRUE(wait_until([&] { return blocked_in(run.pid()) == SYS_write; })) << "the program is not held in a write";
    run.kill(GetParam().signal);
    // Still nothing taken from the terminal: the end must not wait for it.
    EXPECT_TRUE(wait_until([&] { return has_ended(run.pid()); }, 2s)) << "still running with its output held";
    if (has_ended(run.pid())) {
        EXPECT_EQ(testing_support::termios_difference(run.termios_before(), run.termios_now()), "");
    }
    if (GetParam().stall == Stall::FlowControl) run.resume_output();
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
    EXPECT_EQ(settings_change(run.termios_before(), run.termios_after()), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, StalledOutput,
                         ::testing::Values(StalledEnd{Stall::FlowControl, SIGTERM}, StalledEnd{Stall::FlowControl, SIGHUP},
                                           StalledEnd{Stall::FlowControl, SIGINT}, StalledEnd{Stall::ReaderStops, SIGTERM},
                                           StalledEnd{Stall::ReaderStops, SIGQUIT}),
                         [](const auto& info) {
                             return std::string(info.param.stall == Stall::FlowControl ? "FlowControl" : "ReaderStops") +
                                    sigabbrev_np(info.param.signal);
                         });

// The same with standard output a pipe that nobody reads and endless input.
TEST(StalledOutput, AnEndSignalEndsAStreamRunWhoseReaderStopped) {
    const int zeros = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(zeros, 0);
    Pipe output;
    PlainRun run(streams(zeros, output.write));
    ::close(zeros);
    output.close_write();
    ASSERT_TRUE(wait_until([&] { return blocked_in(run.pid()) == SYS_write; })) << "the program is not held in a write";
    ::kill(run.pid(), SIGTERM);
    EXPECT_TRUE(ended_quietly(run.wait_exit(2s)));
}

// ===========================================================================================
// Standard output in large pieces.

// Keys that go round the whole loop `rounds` times: four numbers, the sample menu, back to the
// guide, another menu; then no more menus and the closing screen's key.
std::string keys_round_the_loop(int rounds) {
    std::string keys = "y";
    for (int i = 0; i < rounds; ++i) keys += std::string("7\r0\r6\r9\rsyq") + (i + 1 < rounds ? "y" : "n");
    return keys + "x";
}

struct CountedRun {
    std::string output;
    long long writes = -1;  // every write call of the process
};

// The program with `keys` in a file as its standard input and a pipe read here as its
// standard output, and the write calls it made, counted once it has ended.
CountedRun run_counting_writes(const std::string& keys) {
    const std::string path = ::testing::TempDir() + "tmg_counted_keys_" + std::to_string(::getpid());
    std::ofstream(path, std::ios::binary) << keys;
    const int key_file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::remove(path.c_str());
    if (key_file < 0) fail("open");
    CountedRun counted;
    Pipe output;
    PlainRun run(streams(key_file, output.write));
    ::close(key_file);
    output.close_write();
    read_until(output.read, counted.output, [](const std::string&) { return false; }, 20s);
    // Ended, and not yet collected: its counts can still be read.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(run.pid()), &info, WEXITED | WNOWAIT) == 0) counted.writes = write_calls(run.pid());
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
    return counted;
}

// A key file that goes round the loop a few thousand times: the output, megabytes of it, goes
// out in whole pieces of 64 KiB, byte for byte what the console writes.
TEST(StreamedOutput, GoesOutInPiecesOf64KiBWhileInputIsAtHand) {
    // A sanitizer's runtime makes write calls of its own: a run whose output is a single piece
    // (the title screen, then the end of the input) tells how many.
    const CountedRun single = run_counting_writes("");
    ASSERT_EQ(single.output, testing_support::flow_output(""));
    ASSERT_GE(single.writes, 1) << "no write count in /proc";
    const long long own_writes = single.writes - 1;

    const std::string keys = keys_round_the_loop(2000);
    const CountedRun run = run_counting_writes(keys);
    const std::string expected = testing_support::flow_output(keys);
    ASSERT_GT(expected.size(), 50u * 65536u) << "too little output to tell";
    EXPECT_TRUE(run.output == expected) << "the output differs: " << run.output.size() << " bytes, expected "
                                        << expected.size();
    const long long pieces = static_cast<long long>((run.output.size() + 65535) / 65536);
    EXPECT_LE(run.writes - own_writes, pieces) << run.writes - own_writes << " writes for " << run.output.size() << " bytes";
}

// A program that feeds the keys through a pipe and answers only what it has seen: every
// screen must reach it before the program waits for the answer, and nothing is written twice.
TEST(StreamedOutput, AProducerThatWaitsForEachScreenSeesItBeforeItAnswers) {
    struct Step {
        std::string shown;   // the end of the screen that the producer waits for
        std::string answer;  // what it types then
    };
    const std::vector<Step> steps = {
        {texts::kDisclaimer2 + "\r\n", "y"},
        {texts::kForegroundColors.back() + "\r\n" + texts::kBoxEmpty + "\r\n" + texts::kBoxBottom + "\r\n\r\n",
         "3\r14\r1\r15\r"},
        {texts::kGuideKeys.back() + "\r\n", "s"},
        {texts::kReturnQuestion + "\r\n", "n"},
        {texts::kAnotherMenu + "\r\n", "n"},
        {texts::kReturnToDos + "\r\n", "\r"},
    };
    Pipe input, output;
    PlainRun run(streams(input.read, output.write));
    input.close_read();
    output.close_write();
    std::string written, typed;
    for (const Step& step : steps) {
        const std::size_t from = written.size();
        ASSERT_TRUE(read_until(output.read, written, [&](const std::string& s) { return s.find(step.shown, from) != std::string::npos; }))
            << "after \"" << testing_support::readable(typed) << "\" the screen ending in \""
            << testing_support::readable(step.shown) << "\" did not come; the output ends in \""
            << testing_support::readable(written.substr(written.size() > 80 ? written.size() - 80 : 0)) << "\"";
        ASSERT_EQ(::write(input.write, step.answer.data(), step.answer.size()), static_cast<ssize_t>(step.answer.size()));
        typed += step.answer;
    }
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
    read_until(output.read, written, [](const std::string&) { return false; });
    EXPECT_EQ(written, testing_support::flow_output(typed));
}

// Keys from the terminal, the texts into a pipe that has stopped taking them when the run
// ends: the terminal is handed back before the rest of the texts is waited for, so that the
// interrupt key works again and ends the wait.
TEST(StreamedOutput, AReaderThatStalledAtTheEndDoesNotKeepTheTerminal) {
    Pipe output;
    ASSERT_GE(::fcntl(output.write, F_SETPIPE_SZ, 4096), 4096);
    JobOptions options;
    options.stdout_fd = output.write;
    JobRun run(options);
    output.close_write();
    std::string written;
    ASSERT_TRUE(read_until(output.read, written, [](const std::string& s) { return s.find(texts::kDisclaimer2) != std::string::npos; }));
    // Texts far beyond what the pipe holds, all at hand, then the end; nothing more is read.
    run.send(std::string(100, 'x') + "N\r");
    ASSERT_TRUE(wait_until([&] { return blocked_in(run.pid()) == SYS_write; })) << "the program is not held in a write";
    EXPECT_EQ(testing_support::termios_difference(run.termios_before(), run.termios_now()), "")
        << "the terminal is not handed back while the texts wait";
    run.send("\x03");
    EXPECT_TRUE(wait_until([&] { return has_ended(run.pid()); }, 2s)) << "the interrupt key did not end the wait";
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
    EXPECT_EQ(settings_change(run.termios_before(), run.termios_after()), "");
}

// Every signal whose default action would end the program, one by one, while it waits at the
// title screen: an orderly end with status 0 for those sent to end it, the default action
// for the faults of the program itself, nothing for those whose cause the program meets as
// an error of its own (a reader gone, a file-size limit). The terminal comes back every time.
enum class Expected { OrderlyEnd, KilledBySignal, GoesOn };

Expected expected_for(int signal) {
    switch (signal) {
        case SIGSEGV: case SIGBUS: case SIGFPE: case SIGILL: case SIGABRT: case SIGTRAP: case SIGSYS:
            return Expected::KilledBySignal;
        case SIGPIPE: case SIGXFSZ:
            return Expected::GoesOn;
        default:
            return Expected::OrderlyEnd;
    }
}

// 1 to the last real-time signal, less those whose default is to do nothing or to stop, the
// one no program can catch, and the C library's own two below the real-time range.
std::vector<int> terminating_signals() {
    std::vector<int> numbers;
    for (int s = 1; s <= SIGRTMAX; ++s) {
        switch (s) {
            case SIGKILL: case SIGCHLD: case SIGCONT: case SIGSTOP: case SIGTSTP: case SIGTTIN: case SIGTTOU:
            case SIGURG: case SIGWINCH:
                continue;
            default: break;
        }
        if (s > 31 && s < SIGRTMIN) continue;
        numbers.push_back(s);
    }
    return numbers;
}

class TerminatingSignal : public ::testing::TestWithParam<int> {};

TEST_P(TerminatingSignal, HandsTheTerminalBack) {
    const int signal = GetParam();
    // A fault's core dump is of no use here.
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    JobRun run;
    ASSERT_TRUE(comes_to(run, shows_title, "title screen"));
    run.kill(signal);
    switch (expected_for(signal)) {
        case Expected::OrderlyEnd:
            EXPECT_TRUE(ended_quietly(run.wait_exit()));
            break;
        case Expected::KilledBySignal: {
            const auto outcome = run.wait_exit();
            ASSERT_TRUE(outcome.has_value()) << "the program did not end";
            EXPECT_TRUE(outcome->signaled && outcome->signal == signal) << testing_support::describe(*outcome);
            break;
        }
        case Expected::GoesOn:
            finish_normally(run);
            EXPECT_TRUE(ended_quietly(run.wait_exit()));
            break;
    }
    EXPECT_EQ(settings_change(run.termios_before(), run.termios_after()), "");
    EXPECT_EQ(left_behind(run.screen()), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminatingSignal, ::testing::ValuesIn(terminating_signals()),
                         [](const auto& info) {
                             const char* name = sigabbrev_np(info.param);
                             return name ? std::string(name) : "RT" + std::to_string(info.param - SIGRTMIN);
                         });

// A signal the program starts with ignored (nohup, a script's background job) stays ignored:
// sent while the title waits, it ends nothing, and the run goes on to its usual end.
TEST(SignalsIgnoredAtTheStart, StayIgnored) {
    JobOptions options;
    options.ignored_signals = {SIGHUP, SIGUSR1, SIGALRM, SIGRTMIN + 3};
    JobRun run(options);
    ASSERT_TRUE(comes_to(run, shows_title, "title screen"));
    for (const int signal : options.ignored_signals) run.kill(signal);
    run.send("Y");
    ASSERT_TRUE(shows_text(run, kColorPrompt)) << "the program did not go on past the signals";
    run.kill(SIGTERM);  // not ignored at the start: it still ends the run in order
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
    EXPECT_EQ(settings_change(run.termios_before(), run.termios_after()), "");
}

// Keys from a terminal of their own, the screen on another: a fault still puts back the
// settings of both.
TEST(TwoTerminals, AFaultHandsBothTerminalsBack) {
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    const int keys_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(keys_master, 0);
    ASSERT_EQ(::grantpt(keys_master), 0);
    ASSERT_EQ(::unlockpt(keys_master), 0);
    const int keys = ::open(::ptsname(keys_master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(keys, 0);
    termios keys_before{};
    ASSERT_EQ(::tcgetattr(keys, &keys_before), 0);
    JobOptions options;
    options.stdin_fd = keys;
    JobRun run(options);
    ASSERT_TRUE(comes_to(run, shows_title, "title screen"));
    ASSERT_TRUE(wait_until([&] {
        termios now{};
        return ::tcgetattr(keys, &now) == 0 && is_raw(now);
    })) << "the keyboard's terminal is not raw";
    run.kill(SIGSEGV);
    const auto outcome = run.wait_exit();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->signaled && outcome->signal == SIGSEGV) << testing_support::describe(*outcome);
    EXPECT_EQ(settings_change(run.termios_before(), run.termios_after()), "");
    termios keys_after{};
    ASSERT_EQ(::tcgetattr(keys, &keys_after), 0);
    EXPECT_EQ(testing_support::termios_difference(keys_before, keys_after), "");
    ::close(keys);
    ::close(keys_master);
}

// A file-size limit on the file that standard output goes to: the write past it fails, and
// the run ends as for any other reader gone, with the terminal handed back.
TEST(FileSizeLimit, EndsTheRunInOrderWithTheTerminalHandedBack) {
    std::string path = ::testing::TempDir() + "tmg_limit_XXXXXX";
    const int file = ::mkstemp(path.data());
    ASSERT_GE(file, 0);
    ::unlink(path.c_str());
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    small.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    JobOptions options;
    options.stdout_fd = file;
    JobRun run(options);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::close(file);
    run.send("y");
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
    EXPECT_EQ(settings_change(run.termios_before(), run.termios_after()), "");
}

// Keys typed after the last key the program reads are not left for the shell: a paste that
// ends in a command must not run it.
TEST(LeftoverKeys, AreDiscardedAtTheEnd) {
    JobRun run;
    ASSERT_TRUE(comes_to(run, shows_title, "title screen"));
    run.send("N");
    ASSERT_TRUE(shows_text(run, texts::kReturnToDos));
    // More than the program reads at a time, so that the end leaves some of it unread. The
    // program is held while the paste goes in, so that all of it is queued before the first
    // key ends the run, however busy the machine (what arrives after the end is the shell's).
    run.kill(SIGSTOP);
    ASSERT_TRUE(wait_until([&] { return process_state(run.pid()) == 'T'; }));
    run.send("\r" + std::string(2000, ' ') + "\recho pwned\r");
    run.kill(SIGCONT);
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
    ASSERT_TRUE(run.unread_after().has_value());
    EXPECT_EQ(*run.unread_after(), 0);
    EXPECT_EQ(settings_change(run.termios_before(), run.termios_after()), "");
}

// A stop from the keyboard's suspend signal gives the terminal back while stopped; the
// continue takes it again and draws the whole screen anew, whatever the terminal showed
// meanwhile. A stop the program never saw coming (SIGSTOP) is followed by the same repaint.
class StopAndContinue : public ::testing::TestWithParam<int> {};

TEST_P(StopAndContinue, TheTerminalIsBackWhileStoppedAndTheScreenIsRepaintedAfter) {
    const int stop = GetParam();
    JobRun run;
    ASSERT_TRUE(comes_to(run, shows_title, "title screen"));
    ASSERT_TRUE(is_raw(run.termios_now()));
    run.kill(stop);
    ASSERT_TRUE(wait_until([&] { return process_state(run.pid()) == 'T'; })) << "the program did not stop";
    if (stop == SIGTSTP) {
        // What reached the terminal before the stop has been read once the program sleeps.
        run.wait_for([](const VtermScreen& s) { return s.cursor_visible(); }, 2s);
        EXPECT_EQ(testing_support::termios_difference(run.termios_before(), run.termios_now()), "");
        EXPECT_EQ(left_behind(run.screen()), "");
    }
    run.scribble(scribbled_screen());
    run.kill(SIGCONT);
    EXPECT_TRUE(wait_until([&] { return is_raw(run.termios_now()); })) << "the keyboard is not raw again";
    EXPECT_TRUE(run.wait_for([](const VtermScreen& s) { return shows_title(s) && !any_cell_holds(s, U'Z', 25, 80); }))
        << "the screen was not repainted; row 2 shows \"" << run.screen().row_text(2) << "\"";
    EXPECT_FALSE(run.screen().cursor_visible());
    finish_normally(run);
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
    EXPECT_EQ(settings_change(run.termios_before(), run.termios_after()), "");
}

INSTANTIATE_TEST_SUITE_P(Stops, StopAndContinue, ::testing::Values(SIGTSTP, SIGSTOP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A resize brings a full repaint, also when it comes while a frame is being written; the
// terminal is assumed to have lost what it showed.
class Resize : public ::testing::TestWithParam<bool> {};

TEST_P(Resize, IsFollowedByAFullRepaint) {
    const bool mid_frame = GetParam();
    JobRun run;
    ASSERT_TRUE(comes_to(run, shows_title, "title screen"));
    run.send("Y");
    ASSERT_TRUE(shows_text(run, kColorPrompt)) << "the color menu never came";
    ASSERT_TRUE(run.wait_for([](const VtermScreen& s) { return s.cursor_visible(); }));
    if (mid_frame) {
        run.stop_output();
        run.send("5");  // echoed: a small frame, which waits in the middle of its write
        ASSERT_TRUE(wait_until([&] { return blocked_in(run.pid()) == SYS_write; })) << "the program is not writing";
    } else {
        run.send("5");
        ASSERT_TRUE(shows_text(run, kColorPrompt + "5"));
    }
    run.resize(30, 100);
    run.scribble(scribbled_screen());
    if (mid_frame) run.resume_output();
    EXPECT_TRUE(run.wait_for([](const VtermScreen& s) {
        return s.contains(kColorPrompt + "5") && s.contains(texts::kMenuTitle) &&
               !any_cell_holds(s, U'Z', 25, 80);
    })) << "the screen was not repainted";
    run.send("\x03");  // the interrupt key ends the edit and the program
    ASSERT_TRUE(shows_text(run, texts::kHitAnyKey));
    // A key typed during the short pause before the wait is thrown away; keep typing until one counts.
    EXPECT_TRUE(wait_until([&] {
        run.send("q");
        return run.wait_exit(200ms).has_value();
    }));
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
    EXPECT_EQ(settings_change(run.termios_before(), run.termios_after()), "");
}

INSTANTIATE_TEST_SUITE_P(Moments, Resize, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "MidFrame" : "WhileWaiting"); });

TEST(Resize, TooSmallShowsTheNoticeAndLargeEnoughAgainRepaints) {
    JobRun run;
    ASSERT_TRUE(comes_to(run, shows_title, "title screen"));
    run.resize(20, 60);
    ASSERT_TRUE(shows_text(run, "This terminal is 60x20.")) << "no notice on a terminal too small";
    // Nobody can see what a key does while the notice is up: it is dropped, not kept.
    const long long before = bytes_read(run.pid());
    run.send("Y");
    ASSERT_TRUE(wait_until([&] { return bytes_read(run.pid()) > before && process_state(run.pid()) == 'S'; }));
    run.resize(25, 80);
    EXPECT_TRUE(comes_to(run, shows_title, "title screen")) << "the screen did not come back once it fitted again";
    EXPECT_FALSE(run.screen().contains("60x20"));
    EXPECT_FALSE(run.screen().contains(kColorPrompt)) << "the key typed meanwhile was taken";
    run.kill(SIGTERM);
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
    EXPECT_EQ(settings_change(run.termios_before(), run.termios_after()), "");
}

// ===========================================================================================
// No input reaches the terminal as a control function.

// Lines full of control sequences and strings that a terminal would act on: a title change
// (OSC), device reports (CSI c, CSI 6 n), a window operation, a device control string, the
// 8-bit CSI and OSC, a full reset, and the bell that ends an OSC. Each line ends in a letter
// that is no number (E and D would read as 0), so every line is asked again.
const std::string kHostileLines =
    "\x1b]0;PWNED-TITLE\x07" "q\r"
    "\x1b]52;c;ZXZpbA==\x1b\\" "w\r"
    "\x1b[6n\x1b[c\x1b[21t\x1b[8;1;1t" "z\r"
    "\x1bP+q544e\x1b\\" "r\r"
    "\x9b" "31m\x9d" "0;8BIT\x9c" "t\r"
    "\x1b" "c\x1b[?1049h\x1b[2J\x1b[?25h" "y\r"
    "]0;TYPED\x07TEXT\r"
    "\x1b[3J\x1b[0;0r\x1b#8\x1b(0lqk" "u\r";

::testing::AssertionResult only_glyphs_and_renderer_sequences(const std::string& bytes) {
    const std::string foreign = output_check::first_foreign_output(bytes);
    if (foreign.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << foreign;
}

// A key file at a number prompt: every line is answered with "Redo from start", and what
// reaches the terminal are the glyphs of what was typed.
TEST(Injection, AKeyFileOfControlSequencesTypedAtAPromptShowsAsGlyphsOnly) {
    const std::string path = ::testing::TempDir() + "tmg_hostile_" + std::to_string(::getpid());
    std::ofstream(path, std::ios::binary) << "Y" << kHostileLines;
    const int keys = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(keys, 0);
    JobOptions options;
    options.stdin_fd = keys;
    JobRun run(options);
    ::close(keys);
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
    std::remove(path.c_str());
    EXPECT_TRUE(only_glyphs_and_renderer_sequences(run.received()));
    // Esc empties the line in a key file, so what follows the last Esc of a line is its text.
    EXPECT_TRUE(run.screen().contains(kColorPrompt + "]0;TYPEDTEXT")) << "the typed text is not shown";
    EXPECT_TRUE(run.screen().contains(texts::kRedoFromStart));
    EXPECT_EQ(settings_change(run.termios_before(), run.termios_after()), "");
}

// The same bytes typed at the keyboard: the key decoder drops the sequences, and still
// nothing but glyphs reaches the screen.
TEST(Injection, ControlSequencesTypedAtTheKeyboardShowAsGlyphsOnly) {
    JobRun run;
    ASSERT_TRUE(comes_to(run, shows_title, "title screen"));
    run.send("Y");
    ASSERT_TRUE(shows_text(run, kColorPrompt));
    run.send(kHostileLines);
    run.send("]0;LAST");
    EXPECT_TRUE(shows_text(run, kColorPrompt + "]0;LAST")) << "the keys after the sequences were lost";
    run.kill(SIGTERM);
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
    EXPECT_TRUE(only_glyphs_and_renderer_sequences(std::string(testing_support::drawn_output(run.received()))));
    EXPECT_EQ(settings_change(run.termios_before(), run.termios_after()), "");
}

// ===========================================================================================
// The program opens no file but the terminal.

struct Descriptor {
    int fd;
    std::string target;
};

std::vector<Descriptor> descriptors_of(pid_t pid) {
    std::vector<Descriptor> found;
    const std::string directory = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            char target[512];
            const std::string link = directory + "/" + entry->d_name;
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            found.push_back({std::atoi(entry->d_name), n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?"});
        }
        ::closedir(dir);
    }
    std::sort(found.begin(), found.end(), [](const Descriptor& a, const Descriptor& b) { return a.fd < b.fd; });
    return found;
}

class OpenFiles : public ::testing::TestWithParam<bool> {};

// Besides the three standard streams: the two ends of the pipe its signal handlers wake it
// through, and the terminal itself when standard output is not the terminal.
TEST_P(OpenFiles, AreTheStandardStreamsTheWakePipeAndTheTerminal) {
    const bool output_to_pipe = GetParam();
    Pipe output;
    JobOptions options;
    if (output_to_pipe) options.stdout_fd = output.write;
    JobRun run(options);
    output.close_write();
    if (output_to_pipe) {
        std::string written;
        ASSERT_TRUE(read_until(output.read, written, [](const std::string& s) { return s.find(texts::kDisclaimer2) != std::string::npos; }));
    } else {
        ASSERT_TRUE(comes_to(run, shows_title, "title screen"));
    }
    const auto found = descriptors_of(run.pid());
    std::ostringstream all;
    for (const Descriptor& d : found) all << d.fd << " -> " << d.target << "\n";
    std::set<int> standard;
    std::vector<std::string> pipes, terminals;
    for (const Descriptor& d : found) {
        if (d.fd <= STDERR_FILENO) {
            standard.insert(d.fd);
        } else if (d.target.rfind("pipe:", 0) == 0) {
            pipes.push_back(d.target);
        } else if (d.target == "/dev/tty" || d.target.rfind("/dev/pts/", 0) == 0) {
            terminals.push_back(d.target);
        } else {
            ADD_FAILURE() << "descriptor " << d.fd << " is " << d.target << "\n" << all.str();
        }
    }
    EXPECT_EQ(standard, (std::set<int>{0, 1, 2})) << all.str();
    ASSERT_EQ(pipes.size(), 2u) << all.str();
    EXPECT_EQ(pipes[0], pipes[1]) << "the two ends are not of the same pipe\n" << all.str();
    EXPECT_EQ(terminals.size(), output_to_pipe ? 1u : 0u) << all.str();
    run.kill(SIGTERM);
    EXPECT_TRUE(ended_quietly(run.wait_exit()));
}

INSTANTIATE_TEST_SUITE_P(Setups, OpenFiles, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "OutputToAPipe" : "AllOnTheTerminal"); });

}  // namespace
