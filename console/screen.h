// The console's screen model: a grid of PC text cells with a print window, a cursor and the
// current colors, and the operations that keep its rules. Nothing here knows about terminals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "console/position.h"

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

// Everything a display needs to show the console.
// The print window is rows 1 to window_bottom over the full width; the last row lies outside
// it and only the clearing and the label row write there. The cursor always stands in the
// print window, in columns 1 to columns + 1, where columns + 1 is the state beyond the right
// edge that the next character or line end resolves.
class ScreenState {
public:
    ScreenState() : ScreenState(Geometry{}) {}
    // Cells blank in light gray on black, the cursor at the top left and shown, as a display
    // that has not been touched yet is taken to be.
    explicit ScreenState(Geometry geometry);

    // --- reading ---
    Geometry geometry() const { return geometry_; }
    Row rows() const { return geometry_.rows; }
    Column columns() const { return geometry_.columns; }
    Row window_bottom() const { return window_bottom_; }
    const Cell& at(Row row, Column column) const { return cells_[index(row, column)]; }
    const Cell& at(Position position) const { return at(position.row, position.column); }
    // Every cell, row by row.
    std::span<const Cell> cells() const { return cells_; }
    // One row's cells, column 1 first.
    std::span<const Cell> row_cells(Row row) const { return {&at(row, Column{1}), width()}; }
    // The cursor as the console keeps it: its column may be columns + 1.
    Position cursor() const { return cursor_; }
    bool beyond_right_edge() const { return cursor_.column > geometry_.columns; }
    // The cursor as a display shows it: one beyond the right edge sits on the last column.
    Position display_cursor() const {
        return {cursor_.row, beyond_right_edge() ? geometry_.columns : cursor_.column};
    }
    bool cursor_visible() const { return cursor_visible_; }
    CursorShape cursor_shape() const { return cursor_shape_; }
    std::uint8_t foreground() const { return foreground_; }  // last code given to set_colors, 0-31
    std::uint8_t background() const { return background_; }  // 0-15
    // What characters are written with and cells are cleared and scrolled in with; always
    // derived from the two codes.
    std::uint8_t attribute() const { return attribute_; }
    bool key_labels_shown() const { return key_labels_shown_; }
    // Whether anything has been cleared, written or ended a line since the start: only then
    // is the screen handed back at the end.
    bool used() const { return used_; }
    // Column count of standard output when it is not the display: the fit rule's column there.
    Column stream_column() const { return stream_column_; }

    // Counts every scroll of the print window, so that a display can scroll its own rows
    // instead of repainting them. Only differences between two readings mean anything.
    std::uint32_t scroll_count() const { return scroll_count_; }

    // Characters that still fit on a row from `column` on; none beyond the right edge.
    std::size_t room_from(Column column) const {
        return column > geometry_.columns ? 0 : static_cast<std::size_t>(geometry_.columns - column + 1);
    }

    // --- the operations of the console ---
    // Stores both codes (already reduced to 0-31 and 0-15) and derives the attribute from them.
    // Nothing on the screen changes.
    void set_colors(std::uint8_t foreground, std::uint8_t background);
    // Every cell blank in the attribute, the label row drawn again while it is shown, the cursor
    // at row 1, column 1 and hidden.
    void clear();
    // The same for a screen that no display shows: all but the cells themselves, which are
    // left as they were (filling them is most of the work of a screen on standard output).
    void clear_unseen();
    // One character at the cursor in the attribute; a cursor beyond the right edge first ends
    // the line.
    void write_char(std::uint8_t code);
    // The characters one after another, as write_char writes them.
    void write_text(std::string_view text);
    // The same character `count` times, as write_char writes it.
    void write_repeated(std::uint8_t code, std::size_t count);
    // One character at the cursor that keeps the colors of the cell it lands in: the plain
    // texts of the end.
    void write_plain_char(std::uint8_t code);
    // Column 1 of the next row; at the window's last row the window scrolls instead.
    void line_end();
    // Rows 2 to window_bottom move up one row, row 1 is lost, and the window's last row comes
    // in blank in the attribute. The last row of the screen never moves.
    void scroll_window();
    // Sets the flag and draws the label row (one label of 8 cells for every 8 columns), or
    // blanks it. The cursor does not move.
    void set_key_labels(bool shown);

    // --- the cursor, for the line editor ---
    // One cell back; from column 1 to the last column of the row above, none from the top left.
    void cursor_left();
    // One cell on, up to the state beyond the right edge; from there a line end comes first.
    void cursor_right();
    // As many steps as cursor_left and cursor_right take one at a time.
    void cursor_back(std::size_t steps);
    void cursor_forward(std::size_t steps);
    void show_cursor(CursorShape shape) {
        cursor_shape_ = shape;
        cursor_visible_ = true;
    }
    void hide_cursor() { cursor_visible_ = false; }

    // --- standard output, when it is not the display ---
    void stream_advance(std::size_t characters);
    void stream_line_end() { stream_column_ = Column{1}; }

    // --- composing a screen directly (what a display is shown, in the tests of a display) ---
    // Stores a cell as it is given, anywhere on the screen.
    void put(Position position, Cell cell) { cells_[index(position.row, position.column)] = cell; }
    // Moves the cursor; its row is kept in the print window and its column in 1 to columns + 1.
    void place_cursor(Position position);

private:
    std::size_t width() const { return static_cast<std::size_t>(geometry_.columns.value()); }
    std::size_t index(Row row, Column column) const {
        return static_cast<std::size_t>((row.value() - 1) * geometry_.columns.value() + (column.value() - 1));
    }
    Cell blank() const { return Cell{' ', attribute_}; }
    // A clearing, a character or a line end hides the cursor (the line editor shows it only
    // while it waits for a key) and counts as use of the screen.
    void begin_drawing() {
        used_ = true;
        cursor_visible_ = false;
    }

    Geometry geometry_;
    Row window_bottom_;
    Position cursor_{};
    std::uint8_t foreground_ = 7;
    std::uint8_t background_ = 0;
    std::uint8_t attribute_ = 7;
    bool cursor_visible_ = true;
    CursorShape cursor_shape_ = CursorShape::Underline;
    bool key_labels_shown_ = false;
    bool used_ = false;
    Column stream_column_{};
    std::uint32_t scroll_count_ = 0;
    std::vector<Cell> cells_;
};

}  // namespace console
