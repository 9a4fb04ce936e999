// Turns the console's screen into the escape sequences that bring a terminal up to date.
// It keeps a shadow of what the terminal shows and sends only what changed.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "terminal/cp437.h"
#include "console/screen.h"

namespace terminal {

// The screen model this floor draws, from the console below it.
using console::attribute_background;
using console::attribute_blinks;
using console::attribute_foreground;
using console::Cell;
using console::CursorShape;
using console::ScreenState;

enum class ColorMode : std::uint8_t {
    Ansi16,     // SGR 30-37, 90-97, 40-47
    Palette256, // the fixed 6x6x6 cube and gray ramp, which no theme changes
    TrueColor,  // 24-bit SGR with the PC palette
};

// Which glyphs the terminal repeats with REP (CSI n b), so that a run of one glyph goes as
// the glyph and a count.
enum class Repetition : std::uint8_t {
    None,      // no REP (the Linux console)
    Latin1,    // characters up to U+00FF only: xterm keeps no more of the character to repeat
    AnyGlyph,  // every glyph
};

struct RendererOptions {
    GlyphEncoding encoding = GlyphEncoding::Utf8;
    ColorMode colors = ColorMode::Ansi16;
    // In the code page's own bytes, codes 128-159 go out as themselves: the terminal is known
    // to show them as glyphs (a bulletin-board terminal), not to act on them as 8-bit controls.
    bool raw_c1_glyphs = false;
    Repetition repeat = Repetition::None;
    // Large frames go between DECSET 2026's brackets: off where the terminal said it does not
    // know the mode, which it would then only read and ignore.
    bool synchronized_output = true;
    // The DECSCUSR style the terminal had before, given back at the end (0: its own default).
    int cursor_style = 0;
    // A 24-bit foreground and background go in two SGR sequences: the terminal loses the
    // background when one sequence holds both (mlterm).
    bool direct_colors_apart = false;
    // Erases and scrolls fill with the current background (bce); otherwise blanks are written
    // wherever a cell must show a background.
    bool erase_in_background = true;
    // Bright foregrounds go as SGR 1 with the dark color, dark ones after SGR 22 (the Linux
    // console, where SGR 90-97 set a bold that only SGR 0 or 22 clears).
    bool bright_by_bold = false;
    // SGR 100-107 show bright backgrounds; otherwise a steady full block stays a glyph.
    bool bright_backgrounds = true;
    // Blinking cells go with SGR 5; otherwise SGR 5 is never sent.
    bool blink_by_sgr = true;
};

// A code's glyph as one terminal gets it: its bytes, and whether the terminal repeats it.
struct TerminalGlyph {
    std::uint8_t size = 0;
    bool repeats = false;
    bool letter = false;  // the code is neither a blank nor the full block (which may go as one)
    char bytes[4] = {};
};

// The bytes of a frame as they are appended. The string that holds them only ever grows, so
// that room for glyphs can be taken and written into straight, without being filled first,
// and a frame of the usual size allocates nothing.
class FrameBytes {
public:
    FrameBytes() = default;
    FrameBytes(FrameBytes&& other) noexcept : store_(std::move(other.store_)), used_(std::exchange(other.used_, 0)) {}
    FrameBytes& operator=(FrameBytes&& other) noexcept {
        store_ = std::move(other.store_);
        used_ = std::exchange(other.used_, 0);
        return *this;
    }

    void clear() { used_ = 0; }
    std::size_t size() const { return used_; }
    bool empty() const { return used_ == 0; }
    std::string_view view() const { return {store_.data(), used_}; }
    // Room for `count` more bytes at the end, to be written and then taken with `took`.
    char* room(std::size_t count) {
        if (used_ + count > store_.size()) store_.resize(std::max(used_ + count, 2 * store_.size()));
        return store_.data() + used_;
    }
    void took(std::size_t count) { used_ += count; }
    void append(const char* bytes, std::size_t count) {
        std::memcpy(room(count), bytes, count);
        used_ += count;
    }
    void append(std::size_t count, char byte) {
        std::memset(room(count), byte, count);
        used_ += count;
    }
    FrameBytes& operator+=(char byte) {
        *room(1) = byte;
        ++used_;
        return *this;
    }
    FrameBytes& operator+=(std::string_view bytes) {
        append(bytes.data(), bytes.size());
        return *this;
    }
    void insert_front(std::string_view bytes) {
        room(bytes.size());
        std::memmove(store_.data() + bytes.size(), store_.data(), used_);
        std::memcpy(store_.data(), bytes.data(), bytes.size());
        used_ += bytes.size();
    }

private:
    std::string store_;
    std::size_t used_ = 0;
};

// A color's SGR parameters as the options give them ("33", "48;5;130", "38;2;170;85;0").
struct ColorParameters {
    std::uint8_t size = 0;
    char text[19] = {};  // the longest, "48;2;255;255;255", is 16
};

// What the renderer believes of the terminal's cursor and pen.
struct Pen {
    int row = 0, column = 0;    // 0: unknown
    bool wrap_pending = false;  // row known; the cursor waits past the last column
    // The SGR state as the PC's attribute but with a background of all 16 colors (that of a
    // full block drawn as a blank): foreground bits 0-3, background bits 4-7, blink bit 8.
    int attribute = -1;         // -1: unknown
    bool at(int r, int c) const { return !wrap_pending && row == r && column == c; }
};

class Renderer {
public:
    explicit Renderer(RendererOptions options = {});

    // The terminal's size; what it shows becomes unknown.
    void set_terminal_size(console::Row rows, console::Column columns);
    // What the terminal shows is unknown (after start, a resize, a resume): the next frame
    // repaints everything, blacking out the area beyond the screen.
    void invalidate();

    // The bytes that make the terminal show `screen` (cells, cursor place, visibility and
    // shape), to be written in one write. The screen sits at the terminal's top left; what
    // does not fit on the terminal is left out. The terminal's bell is rung `bells` times
    // (at the end). Empty when nothing changed and no bell rings.
    std::string frame(const ScreenState& screen, int bells);
    // The same bytes, kept in the renderer until its next frame: no allocation for the usual
    // frame.
    std::string_view draw(const ScreenState& screen, int bells);

    // The terminal's own modes again: attributes reset, its own cursor shape, the cursor shown.
    // One constant, so that the crash path can write it as it stands. A terminal that reported
    // its cursor style gets that style back instead of its default (see hand_back_bytes).
    static constexpr std::string_view kHandBack = "\x1b[0m\x1b[0 q\x1b[?25h";

    // The bytes that hand the terminal back at the end, the cursor at the console's cursor.
    std::string finish(const ScreenState& screen);
    // The same with the cursor left at (row, column) of the terminal.
    std::string finish_at(console::Row row, console::Column column);
    // The modes handed back while the program is away (stopped); what the terminal shows
    // is then unknown.
    std::string_view hand_back();
    // The same bytes, with the cursor style that the options give back; nothing changes.
    std::string_view hand_back_bytes() const { return hand_back_; }

private:
    // One frame: choosing the cheapest way to bring the terminal up to date, then sending it.
    class FrameBuilder;
    // The frame of one character typed at the cursor, made into frame_bytes_ without the
    // walk, where that is what the frame is; false, having changed nothing, where it is not.
    bool typed_at_cursor(const ScreenState& screen);

    RendererOptions options_;
    std::array<TerminalGlyph, 256> glyphs_{};  // made once from the options
    // Made once from the options too: the foregrounds 0-15, then the backgrounds 0-15.
    std::array<ColorParameters, 32> color_parameters_{};
    // The blank and every printable ASCII character from '!' to '~' go as their own bytes,
    // and all of the characters repeat or none does: a stretch of them is gathered without
    // looking their glyphs up.
    bool ascii_as_is_ = false;
    std::string hand_back_;          // kHandBack with the options' cursor style
    console::Geometry terminal_{};  // the terminal's rows and columns
    // What the terminal shows; `known_` false means everything must be drawn.
    bool known_ = false;
    std::vector<Cell> shown_;                 // the part of the screen the terminal shows, row by row
    console::Geometry shown_geometry_{console::Row{0}, console::Column{0}};  // the screen's, when `shown_` was drawn
    // The terminal's cursor and SGR state. After the last column was written the cursor waits
    // there to wrap, and only a carriage return or an absolute move is safe next.
    Pen pen_;
    int cursor_visible_ = -1;                 // -1: unknown
    int cursor_shape_ = -1;                   // -1: unknown
    std::uint32_t scroll_count_ = 0;
    // The screen the shadow was last brought up to, and its changes() then: while the same
    // screen comes again, only the rows it says have changed since need a look.
    std::uint64_t drawn_screen_ = 0;
    std::uint64_t drawn_changes_ = 0;
    FrameBytes frame_bytes_;  // the last frame's bytes; its room is used again
};

}  // namespace terminal

namespace terminal {

// The notice shown instead of the screen on a terminal too small for it: the terminal
// cleared, `lines` from its top left in light gray on black, the cursor hidden and left just
// after the last line. What the terminal shows is unknown afterwards.
std::string too_small_notice(Renderer& renderer, const std::vector<std::string>& lines);

}  // namespace terminal
