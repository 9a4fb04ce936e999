// Runs the real program as a person would: in a pseudo-terminal of its own, with what it
// writes read back through a terminal emulator. Also runs it with no terminal at all, its
// standard input a byte string and its standard output captured.
//
// Every wait here is a wait for a condition with a time limit, driven by poll: nothing sleeps
// for a fixed time, and a test that fails does so when the limit runs out.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/vterm_screen.h"

namespace testing_support {

inline constexpr std::chrono::milliseconds kDefaultWait{5000};

// How the program is started. The defaults are an 80 by 25 xterm in a UTF-8 locale.
struct RunOptions {
    int rows = 25;
    int columns = 80;
    std::string term = "xterm";                 // empty: TERM unset
    std::optional<std::string> colorterm;       // unset unless given
    std::string locale = "C.UTF-8";             // LANG and LC_ALL; empty: both unset
    std::optional<std::string> escdelay;        // ESCDELAY, unset unless given
    std::vector<std::pair<std::string, std::string>> environment;  // set last, over the above
    // Standard output into this file instead of the terminal; the program then shows its
    // screen on its controlling terminal, which is still the pseudo-terminal.
    std::optional<std::string> stdout_path;
    // Standard input from this file instead of the terminal.
    std::optional<std::string> stdin_path;
    std::string binary = TMG_BINARY;
    std::vector<std::string> arguments;         // after the program's name
};

// How the process ended.
struct ExitStatus {
    bool exited = false;    // by exit; `code` holds its status
    int code = -1;
    bool signaled = false;  // killed by a signal; `signal` holds its number
    int signal = 0;
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// The exit status of a process as waitpid reports it.
ExitStatus to_exit_status(int raw);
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

    // Waits for the program to end, reading its output meanwhile so it never blocks on a full
    // terminal. Nothing when the time runs out (the program is left running).
    std::optional<ExitStatus> wait_exit(std::chrono::milliseconds timeout = kDefaultWait);
    bool running() const { return !status_.has_value(); }

    // Sends a signal to the program.
    void kill(int signal);
    // Changes the terminal's window size; the kernel tells the program with SIGWINCH.
    void resize(int rows, int columns);

    // What a person sees.
    const VtermScreen& screen() const { return screen_; }
    // Every byte the program wrote to the terminal, in order.
    const std::string& received() const { return received_; }
    pid_t pid() const { return pid_; }

    // The terminal's settings just before the program started, and as the program left them
    // (known once it has ended).
    const termios& termios_before() const { return termios_before_; }
    const std::optional<termios>& termios_after() const { return termios_after_; }

private:
    // Reads whatever the program has written within `timeout_ms` (-1: until something comes
    // or the program ends). Returns false when nothing more can come.
    bool pump(int timeout_ms);
    // Feeds the bytes received since `from` to the screen.
    void absorb(std::size_t from);
    void reap(bool block);
    // After the end: takes the rest of the output, up to the terminal's hang-up.
    void drain();

    RunOptions options_;
    VtermScreen screen_;
    std::string received_;
    int master_fd_ = -1;
    int slave_fd_ = -1;  // held until the program ends, so its settings can be read back
    int pid_fd_ = -1;    // readable when the program ends, where the kernel offers it
    pid_t pid_ = -1;
    termios termios_before_{};
    std::optional<termios> termios_after_;
    std::optional<ExitStatus> status_;
};

// Waits for the program to end; a failure unless it ended by exit with status 0.
::testing::AssertionResult ended_with_status_0(PtyRun& run);
// How the program left the terminal's settings against how it found them: empty when they are
// the same, a note when they could not be read back.
std::string terminal_settings_change(const PtyRun& run);

// The result of a run without a terminal.
struct StreamRun {
    std::string output;  // standard output, every byte
    std::string errors;  // standard error
    std::optional<ExitStatus> status;  // nothing when the time ran out and it had to be killed
};

// Runs the program in a session of its own with no terminal: standard input is `input`
// (then its end), standard output and standard error are captured.
StreamRun run_streamed(std::string_view input, const RunOptions& options = {},
                       std::chrono::milliseconds timeout = kDefaultWait);

}  // namespace testing_support
