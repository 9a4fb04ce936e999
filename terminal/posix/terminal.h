// The console's device on a real terminal: the display (raw mode, the diff renderer's frames,
// its size, stops and repaints), the keys from the keyboard or from a redirected standard
// input, and the one road back through the exit stack that every end takes.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "console/device.h"
#include "terminal/posix/input_ends.h"
#include "terminal/renderer.h"
#include "terminal/settings.h"
#include "terminal/soft_blink.h"
#include "terminal/stream_output.h"

namespace terminal {

// The console's device interface, which this floor implements.
using console::Device;
using console::Geometry;
using console::KeyRead;
using console::ReadStatus;

class PosixTerminal final : public Device {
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
    bool shows_screen() const override { return display_fd_ >= 0; }
    void start() override;
    void present(const ScreenState& screen) override;
    void beep() override { ++bells_pending_; }
    KeyRead read(bool wait) override;
    void discard_typeahead() override { input_->discard_typeahead(); }
    void write_output(std::string_view bytes) override;
    void pause_briefly() override;
    void finish(const ScreenState& screen, bool screen_used) override;

private:
    // Waits until this job owns its terminals; false when told to end meanwhile.
    bool wait_for_terminal();
    // The display's part of the start: the terminals' settings, then what is drawn.
    void start_display();
    // Asks the terminal what it is and follows what it answered; keys typed meanwhile are kept.
    void learn_from_terminal();
    // After an end that came while the terminal still owed answers to the start's queries:
    // waits for them, reading them out of the input, so that none is echoed or left for the
    // shell. Only while the keyboard is still raw, before the exit stack hands it back.
    void absorb_owed_replies();
    // Follows what the terminal answered in time: the settings, the renderer, the keys.
    void follow(const Capabilities& capabilities);
    // Answers that came after the wait: followed, and the screen drawn again, where they
    // change how it is drawn.
    void follow_late_answers();
    // How the keys are read, as the settings say.
    DecoderOptions decoder_options() const;
    // The keys of a keyboard read with the decoder that the settings call for.
    void make_keyboard();
    // A frame of `screen`; with blinking drawn here, of its phase at this moment.
    std::string_view frame_of(const ScreenState& screen, int bells, bool glyph_phase_only = false);
    // Blinking cells are shown and drawn by the program during this wait for a key.
    bool blinks_while_waiting() const;
    bool handle_signals();  // false when the program must end
    void suspend();
    void read_terminal_size();  // the display's rows and columns, kept when it cannot tell
    void check_size();
    void repaint();
    void write_display(std::string_view bytes);
    // What a send to standard output came to.
    void note_output(Written sent);
    // Sends the gathered standard output at an end: after an end signal only briefly.
    void flush_output_at_end();

    TerminalEnvironment environment_;  // read once, at the start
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
    // Until when the terminal may still answer the start's queries: the wait for them was
    // cut short before their last answer came.
    std::optional<std::chrono::steady_clock::time_point> replies_owed_until_;
    bool ended_ = false;        // input gone, display gone, or told to end by a signal
    bool ended_by_signal_ = false;
    bool output_cut_ = false;   // a write to the display was cut short by an end signal
    std::string unsent_;        // what that write still had to send
    int bells_pending_ = 0;     // every beep is heard, also two typed ahead
    std::unique_ptr<InputEnd> input_;
    std::unique_ptr<StreamOutput> stream_;  // standard output when it is not the display
    KeyboardInput* keyboard_ = nullptr;     // input_, when the keys come from a keyboard
    Renderer renderer_;
    SoftBlink blink_;
    const ScreenState* last_screen_ = nullptr;  // the screen last presented
};

}  // namespace terminal
