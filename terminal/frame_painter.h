// The ways of bringing the terminal's cells up to the screen's: the changed cells of each row
// (with erases, repeats and rewrites where they cost less), the print window scrolled first,
// or everything drawn from a blank terminal.
#pragma once

#include <vector>

#include "terminal/frame_emitter.h"

namespace terminal {

// A row of cells (the screen's, or the shadow's), read by column.
class CellRow {
public:
    explicit CellRow(const Cell* first) : first_(first) {}
    const Cell& operator[](Column column) const { return first_[column.value() - 1]; }
    const Cell* begin() const { return first_; }

private:
    const Cell* first_;
};

class FramePainter {
public:
    FramePainter(const Settings& settings, const ScreenState& screen);

    Row rows() const { return rows_; }
    Column columns() const { return columns_; }

    // The rows of the shadow that do not hold exactly the wanted cells, top to bottom.
    std::vector<Row> find_changed_rows(const std::vector<Cell>& shadow) const;
    // Whether more cells than a row holds look different.
    bool more_changed_than_a_row(const std::vector<Cell>& shadow, const std::vector<Row>& rows) const;
    // Once a frame is sent the terminal shows every wanted cell, the blanks perhaps with
    // another (unseen) foreground: the shadow takes the wanted cells, so that they are the
    // same in bytes from now on. Only the rows in `changed`, where it is given: the others
    // hold them already.
    void take_wanted(std::vector<Cell>& shadow, const std::vector<Row>* changed) const;

    // Everything drawn from a blank terminal; `shadow` becomes what the terminal then shows.
    void repaint(Emitter& e, bool reset_scroll_region, std::vector<Cell>& shadow) const;
    // The cells that differ from what the terminal shows, which `shadow` holds. `changed`
    // holds its rows that need a look.
    void update(Emitter& e, const std::vector<Cell>& shadow, const std::vector<Row>& changed) const;
    // The terminal's print-window rows scrolled up by `lines`, then the cells that still differ.
    // Rows below the window never move: a scroll region keeps them out. With `whole`, the
    // terminal's rows scroll all together, without a region.
    void scroll(Emitter& e, std::vector<Cell>& shadow, int lines, bool whole) const;
    // Puts the terminal's cursor where the console's stands, writing the few cells before it
    // again where that is cheaper than moving.
    void place_cursor(Emitter& e, Row r, Column c) const;

    // The last terminal row that scrolls with the print window.
    Row scroll_bottom() const;
    // Whether the print window may be scrolled on the terminal: not where the rows scrolled in
    // would show the terminal's default background beyond the screen, which nothing writes.
    bool can_scroll() const { return settings_.erases() || settings_.term_columns <= screen_.columns(); }
    // Whether scrolling the whole terminal is a way to scroll the window: the shadow then
    // holds every row that moves.
    bool can_scroll_whole() const { return scroll_bottom() < settings_.term_rows && rows_ == settings_.term_rows; }

private:
    // The columns of a row whose cells look different from what the terminal shows, taken once
    // as the row's walk begins: the walk writes only behind where it stands, or over cells
    // ahead that it then steps past, so every cell still ahead of it keeps the value taken.
    class Differences;
    // What the cursor is brought to a cell for: to write it, or to stand there.
    enum class Target : std::uint8_t { Cell, Cursor };

    // The screen's cells of a row.
    CellRow wanted_row(Row row) const { return CellRow(cells_ + static_cast<std::ptrdiff_t>(row.value() - 1) * stride_); }
    // The shadow holds the terminal's rows one after another, as wide as the part of the
    // screen it shows.
    std::size_t width() const { return static_cast<std::size_t>(columns_.value()); }
    std::size_t index(Row row, Column column) const {
        return static_cast<std::size_t>(row.value() - 1) * width() + static_cast<std::size_t>(column.value() - 1);
    }
    CellRow row_of(const std::vector<Cell>& shadow, Row r) const { return CellRow(shadow.data() + index(r, Column{1})); }
    bool row_unchanged(const std::vector<Cell>& shadow, Row r) const;

    int erase_attribute() const;
    int scroll_fill_attribute(int pen_attribute) const;
    // The rows that differ from the shadow; those from `unknown_from` to `unknown_to` hold
    // what the terminal's erase or scroll made of them, which may be its default background.
    void paint(Emitter& e, const std::vector<Cell>& shadow, Row unknown_from = Row{1}, Row unknown_to = Row{0}) const;
    // With `unknown`, every cell of the row is written.
    void paint_row(Emitter& e, Row r, CellRow shadow, bool unknown = false) const;
    void blacken_beyond_screen(Emitter& e) const;
    Column trailing_blanks_start(Row r, Column from) const;
    bool erase_to_line_end(Emitter& e, Row r, Column c, const Differences& differs) const;
    Column erase_run(Emitter& e, Row r, Column c, const Differences& differs) const;
    Column write_cell(Emitter& e, Row r, Column c, const Differences& differs) const;
    std::size_t writing_cost(const Emitter& e, Row r, Column from, Column to, const Differences& differs,
                             std::size_t enough) const;
    void approach(Emitter& e, Row r, Column c, Target target) const;
    void rewrite_cells(Emitter& e, Row r, Column from, Column to, bool then_to) const;

    const Settings& settings_;
    const ScreenState& screen_;
    // The screen's cells, row by row `stride_` apart.
    const Cell* cells_;
    int stride_;
    Row rows_;        // of the screen, as many as the terminal shows
    Column columns_;
    bool beyond_screen_;
    bool right_edge_is_terminal_edge_;
};

}  // namespace terminal
