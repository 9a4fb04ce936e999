// What the console needs from the world outside it: a display to show the screen on,
// a source of keystrokes, and standard output for when it is not the display.
// The terminal layer implements it for real terminals; tests implement it in memory.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/keyboard.h"
#include "console/position.h"
#include "console/screen.h"

namespace console {

enum class ReadStatus : std::uint8_t {
    Got,      // a keystroke (or, in stream mode, a byte as Key::character)
    Nothing,  // no keystroke is waiting (only when not asked to wait)
    Ended,    // input is gone: end of the stream, or the terminal hung up
};

// Eight bytes, so that it is handed back in one register move rather than byte by byte.
struct alignas(8) KeyRead {
    ReadStatus status = ReadStatus::Nothing;
    Key key{};
};

class Device {
public:
    virtual ~Device() = default;

    // Fixed once, before anything else is asked.
    virtual bool input_is_terminal() const = 0;
    virtual bool output_is_terminal() const = 0;
    // The console's geometry as the display shows it at start.
    virtual Geometry geometry() const = 0;
    // Whether any display shows the screen, fixed at start like the two flags. Without one
    // the console need not keep the cells themselves, only what the rules of the output
    // depend on (the cursor, the columns, the label row's flag).
    virtual bool shows_screen() const { return true; }

    // From here on the interrupt key and the other special keys reach the program as keys.
    virtual void start() = 0;
    // Bring the display up to date with the screen. Called before every wait for a key.
    virtual void present(const ScreenState& screen) = 0;
    // Sound the beep; it is heard with the next present.
    virtual void beep() = 0;
    // The next keystroke (terminal mode) or byte (stream mode). With wait false, only one
    // that is already there.
    virtual KeyRead read(bool wait) = 0;
    // The wait for the next keystroke: one already typed is taken as it is, without a frame;
    // otherwise the display is brought up to date with `screen` and the keystroke waited for.
    // A device may do the same in one step of its own.
    virtual KeyRead next_key(const ScreenState& screen) {
        const KeyRead ahead = read(false);
        if (ahead.status != ReadStatus::Nothing) return ahead;
        present(screen);
        return read(true);
    }
    // Throw away every keystroke typed and not yet read.
    virtual void discard_typeahead() = 0;
    // Standard output, when it is not the display (and for the plain texts of the end).
    virtual void write_output(std::string_view bytes) = 0;
    // The short pause before the key-wait prompt of a break.
    virtual void pause_briefly() = 0;
    // The end: give the terminal back as it was found. When the console was used, the display
    // first shows `screen` as it is handed back (cursor shown, the last row blank).
    virtual void finish(const ScreenState& screen, bool screen_used) = 0;
};

}  // namespace console
