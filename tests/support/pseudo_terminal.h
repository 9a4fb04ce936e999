// The one pseudo-terminal runner of the tests and the bench: starts a program as a person
// would, in a terminal of its own, and reads what it writes back through a terminal emulator.
// Also runs it with no terminal at all, its standard input a byte string and its output captured.
//
// Every wait here is a wait for a condition with a time limit, driven by poll: nothing sleeps
// for a fixed time, and a test that fails does so when the limit runs out. No test framework
// in here, so that the bench can use it too (support/pty_run.h adds the tests' checks).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>
#include <utility>
#include <vector>

#include "support/vterm_screen.h"

namespace testing_support {

inline constexpr std::chrono::milliseconds kDefaultWait{5000};

// A standard stream given as a descriptor that is not open at all.
inline constexpr int kClosedStream = -1;

// An environment variable to set, or without a value to remove.
using Variable = std::pair<std::string, std::optional<std::string>>;

// How the terminal answers what the program asks it (device attributes and the like).
enum class Answers {
    // Only Primary Device Attributes, as libvterm gives it: a terminal that says nothing of
    // itself beyond that, so the environment decides, at no cost in time.
    DeviceAttributesOnly,
    // Everything libvterm answers.
    Emulator,
    // Nothing at all: the program waits out its deadline.
    Nothing,
    // `scripted_answer`, once, when the program first asks for Primary Device Attributes.
    Scripted,
    // `schedule`: bytes typed and signals sent at their times after the program first asks
    // for Primary Device Attributes, whatever the program does meanwhile.
    Scheduled,
};

// One moment of a schedule: bytes the terminal sends, or a signal to the program.
struct Scheduled {
    std::chrono::milliseconds at{};  // after the query
    std::string bytes;
    int signal = 0;                  // sent instead of the bytes when not 0
};

// How the program is started. The defaults are an 80 by 25 xterm in a UTF-8 locale.
struct RunOptions {
    int rows = 25;
    int columns = 80;
    std::string term = "xterm";                 // empty: TERM unset
    std::optional<std::string> colorterm;       // unset unless given
    std::string locale = "C.UTF-8";             // LANG and LC_ALL; empty: both unset
    std::optional<std::string> escdelay;        // ESCDELAY, unset unless given
    std::vector<Variable> environment;          // set (or removed) last, over the above
    // Instead of all of the above: exactly these "NAME=value" entries, nothing inherited.
    std::optional<std::vector<std::string>> whole_environment;

    std::string binary = TMG_BINARY;
    std::vector<std::string> arguments;         // after the program's name

    // Standard input from this file instead of the terminal.
    std::optional<std::string> stdin_path;
    // Standard output into this file instead of the terminal; the program then shows its
    // screen on its controlling terminal, which is still the pseudo-terminal.
    std::optional<std::string> stdout_path;
    std::optional<std::string> stderr_path;
    // Standard input or output one of the caller's descriptors (kClosedStream: not open at
    // all); over the paths. The caller keeps its own.
    std::optional<int> stdin_fd;
    std::optional<int> stdout_fd;

    // The program as a job of a shell: a small parent is the session leader with the
    // terminal as its controlling terminal, and the program runs in a process group of its
    // own, the terminal's foreground group. So a stop really stops it, and a hang-up reaches
    // it the way it reaches a shell's job. The parent ignores hang-ups, so that a closed
    // terminal reaches the program only as the failing reads and writes of a terminal gone.
    bool job_control = false;
    // With job_control: the job starts in the background, as a shell's `&` starts it, the
    // terminal's foreground group the parent's own, until `bring_to_foreground`.
    bool background = false;
    // The terminal's open file left non-blocking, as a careless program before might leave it.
    bool nonblocking_terminal = false;
    // An address-space limit for the program.
    std::optional<rlim_t> address_space;
    // A small program that starts the program as its own child and reports on descriptor 3
    // "pid N" at once and "rss KIB" and "status N" at the end (the bench's spawn_rss), so that
    // the peak memory is the program's alone. Empty: the program is started directly.
    std::string launcher;
    // Signals the program starts with ignored, as under nohup or in a script's background job.
    std::vector<int> ignored_signals;
    // Feed the output to the terminal emulator; off where only the bytes or the time matter.
    bool emulate = true;
    // How the terminal answers (only while the output is emulated).
    Answers answers = Answers::DeviceAttributesOnly;
    // Scripted answers: typed in these pieces, each read by the program apart from the next
    // (the next is typed once the program has taken the last and waits again). Keys typed
    // during the wait go in among them.
    std::vector<std::string> scripted_answer;
    // The scheduled answers, in the order of their times.
    std::vector<Scheduled> schedule;
};

// The colors the program draws in under the default options (TERM=xterm, no COLORTERM), for
// the tests that judge colors in a default run: the one place that says so.
inline constexpr terminal::ColorMode kDefaultColors = terminal::ColorMode::Ansi16;

// The terminal the options give, in words for failure messages: "TERM=xterm, COLORTERM unset".
std::string describe_terminal(const RunOptions& options);

// How the process ended.
struct ExitStatus {
    bool exited = false;    // by exit; `code` holds its status
    int code = -1;
    bool signaled = false;  // killed by a signal; `signal` holds its number
    int signal = 0;
    // The processor time it used, where known; not part of how it ended.
    double cpu_seconds = 0;
    friend bool operator==(const ExitStatus& a, const ExitStatus& b) {
        return a.exited == b.exited && a.code == b.code && a.signaled == b.signaled && a.signal == b.signal;
    }
};

// The exit status of a process as waitpid reports it.
ExitStatus to_exit_status(int raw);
// The same with the processor time of the process's resource usage.
ExitStatus to_exit_status(int raw, const rusage& usage);
// A readable account of an exit status, for failure messages.
std::string describe(const ExitStatus& status);
// The differences between two terminal settings in their flags and control characters,
// one per line; empty when they are the same.
std::string termios_difference(const termios& before, const termios& after);

// Also used by the tests that start the program in ways of their own.
// The time left until `deadline` as a poll timeout: whole milliseconds rounded up, 0 once it
// has passed, at most a minute.
int remaining_ms(std::chrono::steady_clock::time_point deadline);
// Reads and writes on `fd` return at once instead of waiting.
void set_nonblocking(int fd);
// In the child, right before the program replaces it: no signal blocked or ignored, so the
// program starts as it would from a shell.
void reset_signals_in_child();
// The environment `options` give the program, as "NAME=value" entries.
std::vector<std::string> program_environment(const RunOptions& options);

// The argument and environment arrays for execve, built before a fork: the child may only
// make async-signal-safe calls. For the tests that start the program in ways of their own.
struct ExecArguments {
    explicit ExecArguments(const RunOptions& options);
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

// The descriptors of this process, listed before a fork so that the child can close every one
// the program must not get.
std::vector<int> open_descriptors();

class PtyRun {
public:
    explicit PtyRun(RunOptions options = {});
    // Kills the program if it is still running.
    ~PtyRun();
    PtyRun(const PtyRun&) = delete;
    PtyRun& operator=(const PtyRun&) = delete;

    // Types the bytes at the terminal's keyboard.
    void send(std::string_view bytes);

    // Reads the program's output until `condition` holds for the screen, or the time is up,
    // or the program has ended and its last output did not make it hold.
    bool wait_for(const std::function<bool(const VtermScreen&)>& condition,
                  std::chrono::milliseconds timeout = kDefaultWait);
    // Waits until row `row` (1-based) contains `text` (UTF-8).
    bool wait_for_text(int row, std::string_view text, std::chrono::milliseconds timeout = kDefaultWait);
    // Waits until any row contains `text`.
    bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout = kDefaultWait);
    // As wait_for, and then until the frame is whole: the program sits blocked waiting for
    // its next key and every byte it wrote has been read. For counting a frame's bytes.
    bool wait_for_frame(const std::function<bool(const VtermScreen&)>& condition,
                        std::chrono::milliseconds timeout = kDefaultWait);

    // Waits for the program to end, reading its output meanwhile so it never blocks on a full
    // terminal. Nothing when the time runs out (the program is left running).
    std::optional<ExitStatus> wait_exit(std::chrono::milliseconds timeout = kDefaultWait);
    bool running() const { return !status_.has_value(); }

    // Sends a signal to the program.
    void kill(int signal);
    // A job started in the background becomes the terminal's foreground job and is continued,
    // as a shell's `fg` does it.
    void bring_to_foreground();
    // Changes the terminal's window size; the kernel tells the program with SIGWINCH.
    void resize(int rows, int columns);
    // Flow control from the terminal's side: while output is stopped every write of the
    // program waits, in the middle of whatever it was writing.
    void stop_output();
    void resume_output();
    // The terminal goes away: its other side is closed.
    void close_terminal();
    // Bytes written to the local screen alone, as if the terminal had shown something else
    // meanwhile (a shell's output while the program was stopped, a window that lost its contents).
    void scribble(std::string_view bytes) { screen_.feed(bytes); }

    // How the program was started.
    const RunOptions& options() const { return options_; }
    // What a person sees.
    const VtermScreen& screen() const { return screen_; }
    VtermScreen& screen() { return screen_; }
    // Every byte the program wrote to the terminal, in order.
    const std::string& received() const { return received_; }
    // The bytes received since the last call.
    std::string take_output();
    // The program itself (under the launcher or the job's parent, where there is one).
    pid_t pid() const { return pid_; }
    // The program's peak resident memory in KiB, once it has ended; -1 unknown.
    long max_rss_kib() const { return max_rss_kib_; }
    // When the program was started and when its end was seen.
    std::chrono::steady_clock::time_point started() const { return started_; }
    std::chrono::steady_clock::time_point ended() const { return ended_; }

    // The terminal's settings just before the program started, now, and as the program left
    // them (known once it has ended).
    const termios& termios_before() const { return termios_before_; }
    termios termios_now() const;
    const std::optional<termios>& termios_after() const { return termios_after_; }
    // Bytes typed and never read, left in the terminal for whoever reads it next (known once
    // the program has ended).
    const std::optional<int>& unread_after() const { return unread_after_; }

private:
    // In the child: becomes the program (or the launcher), closing `to_close` first.
    [[noreturn]] void start_program(const ExecArguments& exec, const std::vector<int>& to_close, int report);
    // In the child: becomes the job's parent, which starts the program and reports on `report`.
    // `foreground`: for a background job, where it is told to bring the program to the foreground.
    [[noreturn]] void run_job_parent(const ExecArguments& exec, const std::vector<int>& inherited, int report, int foreground);
    // In the job's parent of a background job: brings `program` to the foreground when told
    // on `told`, until it ends; its status then in `raw`.
    void foreground_when_told(pid_t program, int told, int& raw, rusage& usage);
    // Reads whatever the program has written within `timeout_ms` (-1: until something comes
    // or the program ends). Returns false when nothing more can come.
    bool pump(int timeout_ms);
    // Feeds the bytes received since `from` to the screen.
    void absorb(std::size_t from);
    void reap(bool block);
    // The launcher's or the job parent's lines on the report pipe.
    void read_report(bool until_end);
    // After the end: takes the rest of the output, up to the terminal's hang-up.
    void drain();
    bool program_waits_for_input() const;
    // Answers the program's queries as the options say.
    void answer(std::string replies);
    // Types the next scripted piece once the program has read the last one.
    void type_next_piece();
    // Sends what the schedule holds for now; the time until its next moment (-1: none).
    int follow_schedule();

    RunOptions options_;
    VtermScreen screen_;
    std::string received_;
    std::size_t taken_ = 0;
    int master_fd_ = -1;
    int slave_fd_ = -1;   // held until the program ends, so its settings can be read back
    int pid_fd_ = -1;     // readable when the child ends, where the kernel offers it
    int report_fd_ = -1;  // the launcher's or the job parent's report
    int foreground_fd_ = -1;  // to the job's parent of a background job: a byte brings it to the foreground
    std::string report_;
    pid_t child_ = -1;    // the process started here: the program, the launcher or the job's parent
    pid_t pid_ = -1;      // the program
    long max_rss_kib_ = -1;
    termios termios_before_{};
    std::optional<termios> termios_after_;
    std::optional<int> unread_after_;
    std::optional<ExitStatus> status_;
    bool asked_ = false;                 // the program asked for device attributes
    std::size_t pieces_typed_ = 0;       // of the scripted answer
    std::size_t scheduled_done_ = 0;     // of the schedule
    std::chrono::steady_clock::time_point asked_at_{};
    std::chrono::steady_clock::time_point started_{}, ended_{};
};

// What the program drew: its output without the questions it asks the terminal first thing
// (as many as it asks, for whatever terminal it takes it for).
std::string_view drawn_output(std::string_view received);

// The result of a run without a terminal.
struct StreamRun {
    std::string output;  // standard output, every byte
    std::string errors;  // standard error
    std::optional<ExitStatus> status;  // nothing when the time ran out and it had to be killed
    std::size_t taken = 0;  // bytes of the input written before the program stopped reading
    long max_rss_kib = -1;  // the program's peak resident memory, once it has ended
};

// Runs the program in a session of its own with no terminal: standard input is `input`
// (then its end), standard output and standard error are captured.
StreamRun run_streamed(std::string_view input, const RunOptions& options = {},
                       std::chrono::milliseconds timeout = kDefaultWait);

// Reads what is there without waiting; false once the other end is closed for good.
bool read_available(int fd, std::string& into);

}  // namespace testing_support
