// Turns the console's screen into the escape sequences that bring a terminal up to date.
// It keeps a shadow of what the terminal shows and sends only what changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "terminal/cp437.h"
#include "terminal/escape_sequences.h"

namespace terminal {

// The screen model this floor draws, from the console below it.
using console::attribute_background;
using console::attribute_blinks;
using console::attribute_foreground;
using console::Cell;
using console::Column;
using console::CursorShape;
using console::Row;
using console::ScreenState;

// Which glyphs the terminal repeats with REP (CSI n b), so that a run of one glyph goes as
// the glyph and a count.
enum class Repetition : std::uint8_t {
    None,      // no REP (the Linux console)
    Latin1,    // characters up to U+00FF only: xterm keeps no more of the character to repeat
    AnyGlyph,  // every glyph
};

// How the cursor's shape is set.
enum class CursorShapes : std::uint8_t {
    Decscusr,  // CSI Ps SP q
    Linux,     // the console's own CSI ? n c; DECSCUSR is ignored there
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
    // How the cursor's shape is set, and given back at the end.
    CursorShapes cursor_shapes = CursorShapes::Decscusr;
    // A 24-bit foreground and background go in two SGR sequences: the terminal loses the
    // background when one sequence holds both (mlterm).
    bool direct_colors_apart = false;
    // Erased and scrolled-in cells take the current background (bce). Without it they take the
    // terminal's own default background, which need not be black: every cell is then written,
    // and nothing is erased or scrolled but what is written over afterwards.
    bool erase_in_background = true;
    // In 16 colors, a bright foreground is bold with the dark color (SGR 1 and 30-37, SGR 22
    // back to a dark one), never SGR 90-97 (the Linux console, where SGR 90-97 set a bold that
    // only SGR 0 or 22 clears).
    bool bright_by_bold = false;
    // The terminal has bright backgrounds (SGR 100-107): a steady full block in a bright color
    // may go as a blank in that background. Without them it always goes as the block.
    bool bright_backgrounds = true;
    // The terminal blinks text for SGR 5. Without it no SGR 5 is sent: blinking cells come
    // steady, and the caller draws the blink phases itself.
    bool blink_by_sgr = true;
    friend bool operator==(const RendererOptions&, const RendererOptions&) = default;
};

// A code's glyph as one terminal gets it: its bytes, and whether the terminal repeats it.
struct TerminalGlyph {
    std::uint8_t size = 0;
    bool repeats = false;
    char bytes[3] = {};
};

// What the renderer believes of the terminal's cursor and pen.
struct Pen {
    Row row{0};                 // 0: unknown
    Column column{0};           // 0: unknown, or waiting to wrap
    bool wrap_pending = false;  // row known; the cursor waits past the last column
    // The SGR state as the PC's attribute but with a background of all 16 colors (that of a
    // full block drawn as a blank): foreground bits 0-3, background bits 4-7, blink bit 8.
    int attribute = -1;         // -1: unknown
    bool at(Row r, Column c) const { return !wrap_pending && row == r && column == c; }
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
    // shape), to be written in one write, kept in the renderer until its next frame. The
    // screen sits at the terminal's top left; what does not fit on the terminal is left out.
    // The terminal's bell is rung `bells` times (at the end). Empty when nothing changed and
    // no bell rings.
    std::string_view draw(const ScreenState& screen, int bells);

    // The bytes that hand the terminal back at the end, the cursor at the console's cursor.
    std::string finish(const ScreenState& screen);
    // The same with the cursor left at (row, column) of the terminal.
    std::string finish_at(console::Row row, console::Column column);
    // The modes handed back while the program is away (stopped); what the terminal shows
    // is then unknown.
    std::string_view hand_back();
    // The same bytes, with the cursor style that the options give back; nothing changes.
    std::string_view hand_back_bytes() const { return hand_back_; }
    // What an end that cannot draw sends (a crash, or a farewell the terminal did not take in
    // time): CAN first, which ends an escape sequence left half-written, then the end of a
    // synchronized update that a frame cut short left open, the modes handed back, and a line
    // end so that the shell's prompt starts on a line of its own.
    std::string emergency_hand_back() const;

private:
    // One frame: choosing the cheapest way to bring the terminal up to date, then sending it.
    class FrameBuilder;

    RendererOptions options_;
    std::array<TerminalGlyph, 256> glyphs_{};  // made once from the options
    // The terminal's own modes again: attributes reset, its own cursor shape (the style it
    // reported, or its default), the cursor shown.
    std::string hand_back_;
    console::Geometry terminal_{};  // the terminal's rows and columns
    // What the terminal shows. Only for a screen of `shown_geometry_`; {0, 0}, which no
    // screen has, where it is not known and everything must be drawn.
    std::vector<Cell> shown_;                 // the part of the screen the terminal shows, row by row
    console::Geometry shown_geometry_{console::Row{0}, console::Column{0}};  // the screen's, when `shown_` was drawn
    // The terminal's cursor and SGR state. After the last column was written the cursor waits
    // there to wrap, and only a carriage return or an absolute move is safe next.
    Pen pen_;
    int cursor_visible_ = -1;                 // -1: unknown
    int cursor_shape_ = -1;                   // -1: unknown
    std::uint32_t scroll_count_ = 0;  // the screen's, when `shown_` was drawn
    std::string frame_;  // the last frame's bytes
};

}  // namespace terminal

namespace terminal {

// The notice shown instead of the screen on a terminal too small for it: the terminal
// cleared, `lines` from its top left in light gray on black, the cursor hidden and left just
// after the last line. What the terminal shows is unknown afterwards.
std::string too_small_notice(Renderer& renderer, const std::vector<std::string>& lines);

}  // namespace terminal
