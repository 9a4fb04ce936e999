// The console's screen state: a grid of PC text cells with a print window, a cursor
// and the current colors. Nothing here knows about terminals.
#pragma once

#include <cstdint>
#include <vector>

namespace console {

// A cell in the PC text layout: a code page 437 character and an attribute byte
// (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
    std::uint8_t code = ' ';
    std::uint8_t attribute = 7;
    friend bool operator==(const Cell&, const Cell&) = default;
};

constexpr std::uint8_t attribute_foreground(std::uint8_t attribute) { return attribute & 0x0F; }
constexpr std::uint8_t attribute_background(std::uint8_t attribute) { return (attribute >> 4) & 0x07; }
constexpr bool attribute_blinks(std::uint8_t attribute) { return (attribute & 0x80) != 0; }

enum class CursorShape : std::uint8_t {
    Underline,  // overwrite typing
    HalfBlock,  // insert typing: the lower half of the cell
};

// Everything the display needs to show the console, and the console's own bookkeeping.
// Rows and columns are 1-based as the screens count them.
struct ScreenState {
    std::uint8_t columns = 80;
    std::uint8_t rows = 25;
    std::uint8_t window_bottom = 24;  // last row of the print window; the last row lies outside it
    std::uint8_t cursor_row = 1;
    std::uint8_t cursor_column = 1;   // columns + 1 means "beyond the right edge"
    std::uint8_t foreground = 7;      // last code given to set_colors, 0-31
    std::uint8_t background = 0;      // 0-15
    std::uint8_t attribute = 7;       // derived from foreground and background
    bool cursor_visible = true;
    CursorShape cursor_shape = CursorShape::Underline;
    std::uint8_t stream_column = 1;   // column count of standard output when it is not the display
    bool key_labels_shown = false;
    // Counts every scroll of the print window, so that a display can scroll its own rows
    // instead of repainting them. Only differences between two readings mean anything.
    std::uint32_t scroll_count = 0;
    std::vector<Cell> cells = std::vector<Cell>(80 * 25);

    Cell& at(int row, int column) { return cells[static_cast<std::size_t>((row - 1) * columns + (column - 1))]; }
    const Cell& at(int row, int column) const {
        return cells[static_cast<std::size_t>((row - 1) * columns + (column - 1))];
    }
    // The cursor as the display should place it: a cursor beyond the right edge sits on the last column.
    int display_cursor_column() const { return cursor_column > columns ? columns : cursor_column; }
};

}  // namespace console
