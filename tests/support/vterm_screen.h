// A terminal emulator in memory (libvterm) for tests that judge output by its effect: feed it
// the bytes a program writes to its terminal, then read back what a person would see, cell by
// cell, with the cursor, its shape and the bells rung.
//
// The one terminal emulator of the tests and the bench. Rows and columns are 1-based here, as
// the console counts them. No test framework in here. The emulator speaks UTF-8, has an
// alternate screen like xterm (unless told otherwise), and its 256-color palette is xterm's (the 6x6x6 cube on
// the levels 0, 95, 135, 175, 215, 255 and the gray ramp 8, 18, ..., 238), so that RGB checks
// of indexed colors mean what they would on a real terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/renderer.h"

struct VTerm;
struct VTermScreen;

namespace testing_support {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// One cell's color as the emulator holds it.
struct TerminalColor {
    int index = -1;           // palette index when set by index (SGR 30-37, 90-97, 38;5;N...), else -1
    bool is_default = false;  // the terminal's own default color: no SGR color reached the cell
    Rgb rgb;                  // the color as painted; palette colors looked up in the palette
};

struct TerminalCell {
    char32_t glyph = U' ';  // the first character; an empty (never written or erased) cell is U' '
    std::u32string text;    // all characters of the cell (with combining marks); " " when empty
    TerminalColor foreground, background;
    bool blink = false;
    bool bold = false;
    bool reverse = false;
    bool underline = false;
};

enum class TerminalCursorShape { Block, Underline, Bar };

class VtermScreen {
public:
    // Without `alternate_screen` the switches to the alternate screen are ignored and all is
    // drawn on the one screen, as on a terminal that has none.
    VtermScreen(int rows, int columns, bool alternate_screen = true);
    ~VtermScreen();
    VtermScreen(const VtermScreen&) = delete;
    VtermScreen& operator=(const VtermScreen&) = delete;

    // Everything a program wrote to its terminal, in any pieces.
    void feed(std::string_view bytes);
    // The terminal window changes size, as when a person drags it.
    void resize(int rows, int columns);

    int rows() const { return rows_; }
    int columns() const { return columns_; }

    TerminalCell cell(int row, int column) const;
    // The row as UTF-8, every cell included (empty cells as spaces), so columns line up.
    std::string row_text(int row) const;
    // Whether any row contains `text` (UTF-8).
    bool contains(std::string_view text) const;

    int cursor_row() const;
    int cursor_column() const;
    bool cursor_visible() const { return cursor_visible_; }
    TerminalCursorShape cursor_shape() const { return cursor_shape_; }
    bool cursor_blinks() const { return cursor_blink_; }
    bool alternate_screen() const { return alternate_screen_; }
    // How often the bell (BEL) was rung since the start.
    int bell_count() const { return bells_; }
    // The bytes the terminal sent back (answers to status and position queries), taken away.
    std::string take_replies();

    // --- expectations for cells drawn from PC attributes ---

    // The ANSI palette index (0-15) that shows a PC color (0-15): the two orders differ in
    // the blue and red bits, so PC 1 blue is ANSI 4 and PC 4 red is ANSI 1.
    static int ansi_index_for_pc(int pc_color);
    // The PC text mode's own RGB of a PC color 0-15 (6 is brown, not dark yellow).
    static Rgb pc_rgb(int pc_color);
    // The RGB this terminal paints for a palette index 0-255.
    Rgb palette_rgb(int index) const;
    // The entry of the 256-color palette's cube and gray ramp (16-255) nearest to `rgb`.
    int nearest_palette_index(Rgb rgb) const;
    // Whether `color` shows PC color `pc_color` the way a renderer in `mode` draws it:
    // Ansi16 by its ANSI index, Palette256 by the nearest cube or gray entry, TrueColor
    // by the exact RGB. The terminal's default color never matches.
    bool color_shows(const TerminalColor& color, int pc_color, terminal::ColorMode mode) const;
    // Whether the cell shows the glyph of code page 437 code `code` with `attribute`'s colors
    // and blink. A blank (code 0 or 32) shows no foreground, so only its background and blink
    // are compared. A steady full block (219) fills the cell: shown as a blank in its color, it
    // looks the same.
    bool cell_shows(int row, int column, std::uint8_t code, std::uint8_t attribute,
                    terminal::ColorMode mode) const;
    // A person can't tell a full block from a blank in the block's color: whether the cell
    // is wholly PC color `pc_color`, as the glyph U+2588 in it or as a steady blank on it.
    bool shows_full_block(int row, int column, int pc_color, terminal::ColorMode mode) const;
    // The row as a person sees it on PC background `pc_background`: row_text, with every steady
    // blank in another color read as the full block (U+2588) it can't be told from.
    std::string seen_row_text(int row, int pc_background, terminal::ColorMode mode) const;
    // A readable account of a cell, for failure messages.
    std::string describe(int row, int column) const;

private:
    friend struct VtermCallbacks;

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int rows_ = 0, columns_ = 0;
    bool cursor_visible_ = true;
    bool cursor_blink_ = true;
    TerminalCursorShape cursor_shape_ = TerminalCursorShape::Block;
    bool alternate_screen_ = false;
    int bells_ = 0;
    std::string replies_;
    std::string unfinished_;  // the start of a UTF-8 character whose rest has not come yet
    std::array<int, 16> nearest_to_pc_{};  // nearest_palette_index of each PC color
};

// The screen as a failure message shows it: one line per row, its number and its glyphs, the
// blanks at its end left off, no line over 200 characters; the empty rows at the bottom and
// the cursor said in a last line.
std::string screen_rows(const VtermScreen& screen);
// A color mode in words, for failure messages.
std::string describe(terminal::ColorMode mode);

}  // namespace testing_support
