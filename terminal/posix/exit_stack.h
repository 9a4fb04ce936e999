// What start-up changed on the terminals, each change with its undo, undone newest first by
// every end: the normal one, a stop, an end signal and a crash. One per process, so that a
// signal handler can reach it; plain fixed storage, so that it can run there.
#pragma once

#include <chrono>
#include <csignal>
#include <cstddef>
#include <string_view>
#include <termios.h>

namespace terminal {

class ExitStack {
public:
    // How long an end that came from outside may still spend sending the hand-back to a
    // terminal that takes no output.
    static constexpr std::chrono::milliseconds kStalledBudget{150};

    static ExitStack& instance();

    // The settings of the terminal `fd` become `raw`; the undo puts `found` back. With
    // `keys_from_here`, the end also throws away what was typed there and not read.
    void push_settings(int fd, const termios& found, const termios& raw, bool keys_from_here);
    // The display's modes were changed by what is drawn on `fd`; the undo sends
    // `hand_back`, which must outlive the program (a constant).
    void push_modes(int fd, std::string_view hand_back);
    // The modes' constant hand-back becomes `hand_back` (late answers showed another
    // terminal). Signals wait meanwhile, so a handler sends the old one or the new one whole.
    void replace_hand_back(std::string_view hand_back);

    // The end: every change undone, newest first. `farewell` is sent in place of the modes'
    // constant hand-back (the screen as it is left, and the hand-back with it).
    void unwind(std::string_view farewell);
    // While the program is stopped: the same, without throwing typed keys away, and kept for
    // `reapply`.
    void unwind_for_stop(std::string_view farewell);
    // Start-up's changes made again, after a stop.
    void reapply();
    // From a signal handler: the constant hand-back, write and tcsetattr only, with the same
    // bounded wait as an end signal.
    void unwind_from_handler() noexcept;

private:
    struct Step {
        bool is_settings = false;
        int fd = -1;
        termios found{};
        termios raw{};
        bool keys_from_here = false;
        const char* bytes = nullptr;
        std::size_t size = 0;
    };
    static constexpr std::size_t kCapacity = 8;

    enum class Kind { End, Stop, Handler };
    // A handler sends each step's constant hand-back; the other ends send `farewell` instead.
    void run(const char* farewell, std::size_t farewell_size, Kind kind) noexcept;

    Step steps_[kCapacity];
    volatile std::sig_atomic_t count_ = 0;
};

}  // namespace terminal
