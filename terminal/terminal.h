// The console's device on a real terminal: raw keyboard mode with termios, the diff
// renderer's frames written to the terminal, keys decoded from its bytes, signals turned into
// orderly ends, stops and repaints. With standard input or output redirected it reads and
// writes plain bytes instead.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <termios.h>

#include "console/device.h"
#include "terminal/key_decoder.h"
#include "terminal/renderer.h"

namespace terminal {

// The console's device interface, which this floor implements.
using console::Device;
using console::Geometry;
using console::KeyRead;
using console::ReadStatus;

// What the environment says about the terminal, read once at start.
struct TerminalSettings {
    RendererOptions renderer;
    std::chrono::milliseconds escape_delay{25};
    // Reads COLORTERM, TERM, ESCDELAY and the locale's character set; nonsense gives the defaults.
    static TerminalSettings from_environment();
};

class PosixTerminal : public Device {
public:
    // Finds out which streams are terminals; changes nothing yet.
    PosixTerminal();
    ~PosixTerminal() override;
    PosixTerminal(const PosixTerminal&) = delete;
    PosixTerminal& operator=(const PosixTerminal&) = delete;

    // Why the screen cannot be shown on this terminal (a one-line message), if it cannot.
    std::optional<std::string> unsuitable() const;

    bool input_is_terminal() const override { return input_is_terminal_; }
    bool output_is_terminal() const override { return output_is_terminal_; }
    Geometry geometry() const override { return geometry_; }
    void start() override;
    void present(const ScreenState& screen) override;
    void beep() override { ++bells_pending_; }
    KeyRead read(bool wait) override;
    void discard_typeahead() override;
    void write_output(std::string_view bytes) override;
    void pause_briefly() override;
    void finish(const ScreenState& screen, bool screen_used) override;

private:
    enum class Wake { Input, Signal, Timeout };
    Wake wait_for_input(int timeout_ms);
    bool handle_signals();  // false when the program must end
    void enter_raw_mode();
    void leave_raw_mode();
    void suspend();
    void read_terminal_size();  // the display's rows and columns, kept when it cannot tell
    void check_size();
    void repaint();
    void write_display(std::string_view bytes);
    bool fill_stream_buffer(bool wait);
    KeyRead read_terminal_key(bool wait);

    TerminalSettings settings_;
    int display_fd_ = -1;       // where the screen is shown; -1: nowhere
    bool own_display_fd_ = false;
    bool input_is_terminal_ = false;
    bool output_is_terminal_ = false;
    Geometry geometry_{};
    int term_rows_ = 25, term_columns_ = 80;
    bool too_small_ = false;
    bool notice_shown_ = false;
    bool started_ = false;
    bool raw_ = false;
    bool ended_ = false;        // input gone, display gone, or told to end by a signal
    bool ended_by_signal_ = false;
    int bells_pending_ = 0;  // every beep is heard, also two typed ahead
    termios saved_display_{};
    bool saved_display_valid_ = false;
    termios saved_input_{};
    bool saved_input_valid_ = false;
    KeyDecoder decoder_;
    Renderer renderer_;
    const ScreenState* last_screen_ = nullptr;  // the screen last presented
    std::chrono::steady_clock::time_point escape_deadline_{};
    bool escape_timing_ = false;
    std::string stream_buffer_;
    std::size_t stream_pos_ = 0;
};

}  // namespace terminal
