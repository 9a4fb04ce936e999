// Runs a program in a pseudo-terminal of its own and reads what it writes, byte for byte,
// into a terminal emulator. A wait point is reached when the screen shows what is expected,
// the program sits blocked reading its input, and every byte it wrote has been read: only
// then is the frame complete. Nothing here sleeps for a fixed time.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "term_screen.h"

namespace bench {

struct Launch {
    std::vector<std::string> argv;         // the program and its arguments
    std::vector<std::string> environment;  // "NAME=value", the whole environment
    std::string stdin_path;                // empty: the terminal
    std::string stderr_path;               // empty: the terminal
    // A small program that starts argv as its own child and reports that child's pid and
    // peak resident memory (see spawn_rss.cpp). Empty: argv is started directly.
    std::string launcher;
    bool emulate = true;                   // feed the output to the emulator
    int rows = kRows, columns = kColumns;
};

class PtySession {
public:
    explicit PtySession(const Launch& launch);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Types bytes at the terminal's keyboard.
    void send(std::string_view bytes);
    // Reads until `condition` holds and the frame is complete (see above), or the time is up.
    bool wait_point(const std::function<bool(const TermScreen&)>& condition,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The bytes read since the last call.
    std::string take_output();
    const TermScreen& screen() const { return screen_; }

    // Sends a signal to the program.
    void signal(int number);
    // Reads the rest of the output and waits for the program to end. False when the time ran out.
    bool wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    int exit_code() const { return exit_code_; }
    // The program's peak resident memory in KiB as the launcher saw it in wait4; -1 unknown.
    long max_rss_kib() const { return max_rss_kib_; }
    // When the program was started and when it was seen to end.
    std::chrono::steady_clock::time_point started() const { return started_; }
    std::chrono::steady_clock::time_point ended() const { return ended_; }

private:
    bool pump(int timeout_ms);        // false once the terminal has no writer left
    std::size_t read_available();     // reads until nothing more is there
    bool program_waits_for_input() const;
    void read_report(bool wait);

    Launch launch_;
    TermScreen screen_;
    std::string output_;
    int master_fd_ = -1;
    int report_fd_ = -1;
    std::string report_;
    pid_t child_ = -1;    // the process started (the launcher, if any)
    pid_t program_ = -1;  // the program itself
    bool hung_up_ = false;
    bool reaped_ = false;
    int exit_code_ = -1;
    long max_rss_kib_ = -1;
    std::chrono::steady_clock::time_point started_{}, ended_{};
};

}  // namespace bench
