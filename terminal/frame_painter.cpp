// The ways of bringing the terminal's cells up to date, row by row, with the choices between
// writing, erasing, repeating and moving made by counting what each would send.
#include "terminal/frame_painter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

namespace terminal {

namespace {

// The longest run of unchanged cells that is ever rewritten instead of jumped over.
constexpr int kLongestRewrite = 6;
// Runs of blanks at least this long are worth erasing instead of writing.
constexpr int kShortestErase = 4;
// What the jump past an erased run usually costs, charged to erasing.
constexpr std::size_t kTypicalMove = 4;

}  // namespace

class FramePainter::Differences {
public:
    static constexpr Column kNone{1024};  // past any column

    // Of columns `first` to `last`; the others hold the same bytes. With `all`, every one of
    // them counts as different.
    Differences(const Settings& settings, CellRow shown, CellRow want, Column first, Column last, bool all) : last_(last) {
        for (Column c = first; c <= last; ++c) differ_[slot(c)] = all || !settings.looks_same(shown[c], want[c]);
    }

    bool test(Column column) const { return column >= Column{1} && column <= last_ && differ_[slot(column)]; }
    // The first column from `column` (at least 1) on that differs; kNone when none does.
    Column next(Column column) const {
        for (; column <= last_; ++column) {
            if (differ_[slot(column)]) return column;
        }
        return kNone;
    }
    // The last column before `column` that differs; column 0 when none does.
    Column last_before(Column column) const {
        for (Column c = std::min(column - 1, last_); c >= Column{1}; --c) {
            if (differ_[slot(c)]) return c;
        }
        return Column{0};
    }

private:
    static std::size_t slot(Column column) { return static_cast<std::size_t>(column.value()); }
    std::array<bool, 257> differ_{};  // a screen has at most 255 columns
    Column last_;
};

FramePainter::FramePainter(const Settings& settings, const ScreenState& screen)
    : settings_(settings),
      screen_(screen),
      cells_(screen.cells().data()),
      stride_(screen.columns().value()),
      rows_(std::min(screen.rows(), settings.term_rows)),
      columns_(std::min(screen.columns(), settings.term_columns)),
      beyond_screen_(settings.term_rows > screen.rows() || settings.term_columns > screen.columns()),
      right_edge_is_terminal_edge_(columns_ == settings.term_columns) {}

bool FramePainter::row_unchanged(const std::vector<Cell>& shadow, Row r) const {
    // Most rows of most frames are unchanged: compared as bytes, in one call.
    static_assert(std::has_unique_object_representations_v<Cell>, "a cell is its bytes");
    return std::memcmp(shadow.data() + index(r, Column{1}), wanted_row(r).begin(), sizeof(Cell) * width()) == 0;
}

std::vector<Row> FramePainter::find_changed_rows(const std::vector<Cell>& shadow) const {
    std::vector<Row> changed;
    for (Row r{1}; r <= rows_; ++r) {
        if (!row_unchanged(shadow, r)) changed.push_back(r);
    }
    return changed;
}

bool FramePainter::more_changed_than_a_row(const std::vector<Cell>& shadow, const std::vector<Row>& rows) const {
    if (rows.size() <= 1) return false;
    int changed = 0;
    for (const Row r : rows) {
        for (Column c{1}; c <= columns_; ++c) {
            if (!settings_.looks_same(shadow[index(r, c)], wanted_row(r)[c]) && ++changed > columns_.value()) return true;
        }
    }
    return false;
}

void FramePainter::take_wanted(std::vector<Cell>& shadow, const std::vector<Row>* changed) const {
    const auto take = [&](Row r) { std::copy_n(wanted_row(r).begin(), width(), shadow.begin() + static_cast<std::ptrdiff_t>(index(r, Column{1}))); };
    if (changed != nullptr) {
        for (const Row r : *changed) take(r);
        return;
    }
    shadow.resize(static_cast<std::size_t>(rows_.value()) * width());
    for (Row r{1}; r <= rows_; ++r) take(r);
}

void FramePainter::repaint(Emitter& e, bool reset_scroll_region, std::vector<Cell>& shadow) const {
    if (reset_scroll_region) {
        e.raw(kResetScrollRegion);
        e.pen = Pen{Row{1}, Column{1}, false, e.pen.attribute};
    }
    const int blank = erase_attribute();
    e.set_attribute(drawn_attribute(static_cast<std::uint8_t>(blank)));
    e.raw(kEraseDisplay);
    e.drew = true;
    shadow.assign(static_cast<std::size_t>(rows_.value()) * width(), Cell{' ', static_cast<std::uint8_t>(blank)});
    if (settings_.erases()) {
        paint(e, shadow);
        return;
    }
    // The terminal's own background came with the erase: every cell is written.
    paint(e, shadow, Row{1}, rows_);
    if (beyond_screen_) blacken_beyond_screen(e);
}

// Blanks in black where the terminal shows more than the screen: the columns to the right of
// it and the rows below it.
void FramePainter::blacken_beyond_screen(Emitter& e) const {
    const Cell black{' ', 0x07};
    for (Row r{1}; r <= settings_.term_rows; ++r) {
        const Column first = r <= rows_ ? columns_ + 1 : Column{1};
        if (first > settings_.term_columns) continue;
        e.move_to(r, first);
        for (Column c = first; c <= settings_.term_columns; ++c) e.put(black, &black);
    }
}

void FramePainter::update(Emitter& e, const std::vector<Cell>& shadow, const std::vector<Row>& changed) const {
    for (const Row r : changed) paint_row(e, r, row_of(shadow, r));
}

void FramePainter::scroll(Emitter& e, std::vector<Cell>& shadow, int lines, bool whole) const {
    const Row bottom = whole ? rows_ : scroll_bottom();
    const bool region = bottom < settings_.term_rows;
    if (region) {
        std::string set_region;
        ByteSink out(set_region);
        write_scroll_region(out, 1, bottom.value());
        e.raw(set_region);
        e.pen = Pen{Row{1}, Column{1}, false, e.pen.attribute};
    }
    const int fill = scroll_fill_attribute(e.pen.attribute);
    e.set_attribute(drawn_attribute(static_cast<std::uint8_t>(fill)));
    e.move_to(bottom, Column{1});
    e.raw(std::string(static_cast<std::size_t>(lines), kLineFeed));
    e.drew = true;
    if (region) {
        e.raw(kResetScrollRegion);
        e.pen = Pen{Row{1}, Column{1}, false, e.pen.attribute};
    }
    const auto row_start = [&](Row r) { return shadow.begin() + static_cast<std::ptrdiff_t>(index(r, Column{1})); };
    std::copy(row_start(Row{1} + lines), row_start(bottom + 1), row_start(Row{1}));
    std::fill(row_start(bottom - lines + 1), row_start(bottom + 1), Cell{' ', static_cast<std::uint8_t>(fill)});
    // Without the current background the rows scrolled in show the terminal's own.
    if (settings_.erases()) {
        paint(e, shadow);
    } else {
        paint(e, shadow, bottom - lines + 1, bottom);
    }
}

void FramePainter::place_cursor(Emitter& e, Row r, Column c) const {
    approach(e, r, c, Target::Cursor);
}

Row FramePainter::scroll_bottom() const { return std::min(screen_.window_bottom(), rows_); }

// The pen for clearing the terminal: black wherever the terminal shows more than the screen,
// otherwise the background most of the screen's blanks have; with the foreground most of the
// screen's cells in that background have (light gray unless another has more, the lower
// color of a tie otherwise).
int FramePainter::erase_attribute() const {
    std::array<int, 256> cells{};  // by attribute
    std::array<int, 16> blanks{};  // by the background and blink of theirs
    const std::size_t w = width();
    for (Row r{1}; r <= rows_; ++r) {
        const Cell* row = wanted_row(r).begin();
        for (std::size_t i = 0; i < w; ++i) {
            ++cells[row[i].attribute];
            if (is_blank(row[i].code)) ++blanks[row[i].attribute >> 4];
        }
    }
    int background = 0;
    if (!beyond_screen_) background = static_cast<int>(std::max_element(blanks.begin(), blanks.begin() + 8) - blanks.begin());
    int best = (background << 4) | 7;
    for (int foreground = 0; foreground < 16; ++foreground) {
        const int attribute = (background << 4) | foreground;
        if (cells[static_cast<std::size_t>(attribute)] > cells[static_cast<std::size_t>(best)]) best = attribute;
    }
    return best;
}

// The pen the scrolled-in rows are blanked with: that of the window's last row where it ends
// blank, which is how the console scrolls them in.
int FramePainter::scroll_fill_attribute(int pen_attribute) const {
    const Cell corner = wanted_row(scroll_bottom())[columns_];
    // (The pen's background may be a bright one, which no console blank has.)
    int fill = pen_attribute >= 0 && background_of(pen_attribute) < 8 ? (pen_attribute & 0x7F) : 0x07;
    if (is_blank(corner.code) && !attribute_blinks(corner.attribute)) fill = corner.attribute;
    // The terminal's columns beyond the screen scroll too and must stay black.
    if (settings_.term_columns > screen_.columns()) fill &= 0x0F;
    return fill;
}

void FramePainter::paint(Emitter& e, const std::vector<Cell>& shadow, Row unknown_from, Row unknown_to) const {
    for (Row r{1}; r <= rows_; ++r) {
        const bool unknown = r >= unknown_from && r <= unknown_to;
        if (unknown || !row_unchanged(shadow, r)) paint_row(e, r, row_of(shadow, r), unknown);
    }
}

// Where the blanks the row ends in begin, looked for no further left than `from`; past the
// row where it ends in none that may be erased to the line's end.
Column FramePainter::trailing_blanks_start(Row r, Column from) const {
    const CellRow want = wanted_row(r);
    const Drawn last = settings_.drawn(want[columns_]);
    // Erasing reaches the terminal's right edge: beyond the screen it must only ever erase black.
    if (!is_blank(last.code) || blinks(last.attribute) || !(right_edge_is_terminal_edge_ || background_of(last.attribute) == 0)) {
        return columns_ + 1;
    }
    Column start = columns_;
    while (start > from) {
        const Drawn before = settings_.drawn(want[start - 1]);
        if (!is_blank(before.code) || (before.attribute & ~0x0F) != (last.attribute & ~0x0F)) break;
        --start;
    }
    return start;
}

// The row's changed cells, with runs of blanks erased where that is cheaper than writing
// them, and an erase to the line's end for the blanks the row ends in.
void FramePainter::paint_row(Emitter& e, Row r, CellRow shadow, bool unknown) const {
    const CellRow want = wanted_row(r);
    // Only the cells from the first to the last that differ in their bytes need a look.
    Column first{1};
    Column last = columns_;
    if (!unknown) {
        while (first <= columns_ && shadow[first] == want[first]) ++first;
        if (first > columns_) return;
        while (shadow[last] == want[last]) --last;
    }
    const Differences differs(settings_, shadow, want, first, last, unknown);
    Column run_start{0};  // where the blanks the row ends in begin; 0: not looked for yet
    for (Column c = differs.next(first); c <= last; c = differs.next(c + 1)) {
        // Only a blank, or a block drawn as one, can start an erase: a letter goes straight to
        // be written.
        if (settings_.erases() && is_blank_or_block(want[c].code) && is_blank(settings_.drawn(want[c]).code)) {
            if (run_start == Column{0}) run_start = trailing_blanks_start(r, c);
            if (c >= run_start && erase_to_line_end(e, r, c, differs)) return;
            if (const Column end = erase_run(e, r, c, differs); end > Column{0}) {
                c = end;
                continue;
            }
        }
        if (!e.pen.at(r, c)) approach(e, r, c, Target::Cell);
        c = write_cell(e, r, c, differs);
    }
}

// Erases from (r, c) to the line's end, where that costs no more than writing the rest of
// the row; false, having sent nothing, where it costs more.
bool FramePainter::erase_to_line_end(Emitter& e, Row r, Column c, const Differences& differs) const {
    const Drawn last = settings_.drawn(wanted_row(r)[columns_]);
    Emitter erase = e.counting();
    erase.move_to(r, c);
    erase.erase_to_line_end(last);
    if (erase.size() > writing_cost(e, r, c, columns_, differs, erase.size() - 1)) return false;
    e.move_to(r, c);
    e.erase_to_line_end(last);
    return true;
}

// Erases the run of steady blanks alike that begins at (r, c), where that is cheaper than
// writing it; returns the run's last column, or column 0, having sent nothing, where it is not.
Column FramePainter::erase_run(Emitter& e, Row r, Column c, const Differences& differs) const {
    const CellRow want = wanted_row(r);
    const Drawn here = settings_.drawn(want[c]);
    if (blinks(here.attribute)) return Column{0};  // erased cells may lose the blink
    Column end = c;
    while (end < columns_) {
        const Drawn next = settings_.drawn(want[end + 1]);
        if (!is_blank(next.code) || (next.attribute & ~0x0F) != (here.attribute & ~0x0F)) break;
        ++end;
    }
    const int count = end - c + 1;
    if (count < kShortestErase) return Column{0};
    Emitter erase = e.counting();
    erase.move_to(r, c);
    erase.erase_characters(count, here);
    // After the erase the cursor still stands at the run's start: a move to the row's next
    // change costs more than from the run's end, a move to another row about the same.
    const std::size_t move = differs.next(end + 1) <= columns_ ? kTypicalMove : 0;
    if (erase.size() + move >= writing_cost(e, r, c, end, differs, erase.size() + move)) return Column{0};
    e.move_to(r, c);
    e.erase_characters(count, here);
    return end;
}

// Writes the cell at (r, c), where the cursor stands, and with it the run of cells after it
// that look the same where REP sends them for less. Returns the last column written.
Column FramePainter::write_cell(Emitter& e, Row r, Column c, const Differences& differs) const {
    const CellRow want = wanted_row(r);
    const Cell here = want[c];
    const Cell* next = c < columns_ && differs.test(c + 1) ? &want[c + 1] : nullptr;
    e.put(here, next);
    // A run to repeat needs a glyph the terminal repeats, and the cell after it alike.
    if (c == columns_ || !settings_.looks_same(here, want[c + 1]) || !e.repeats(here)) return c;

    // The run goes on as far as its last cell that needs writing; the unchanged ones inside
    // it cost nothing more than their share of the count.
    Column k = c + 2;
    while (k <= columns_ && settings_.looks_same(here, want[k])) ++k;
    Column last = std::max(c, differs.last_before(k));
    // libvterm (inside editors' terminal windows) leaves a repeat that stops one column short
    // of the right edge waiting to wrap, so that the next glyph lands on the next row: such a
    // run stops a column earlier, and its last cell goes as a glyph.
    if (last == settings_.term_columns - 1) --last;
    const int count = last - c;
    if (count <= 0) return c;
    const std::size_t as_glyphs = static_cast<std::size_t>(count) * settings_.glyph(settings_.drawn(here).code).size;
    if (csi_size(count) >= as_glyphs) return c;
    e.repeat(count);
    return last;
}

// What writing columns `from` to `to` would cost instead of erasing them, counted only until
// it is more than `enough`: all an erase costing `enough` or less needs to know is that
// writing costs more.
std::size_t FramePainter::writing_cost(const Emitter& e, Row r, Column from, Column to, const Differences& differs,
                                       std::size_t enough) const {
    Emitter write = e.counting();
    for (Column c = differs.next(from); c <= to && write.size() <= enough; c = differs.next(c + 1)) {
        if (!write.pen.at(r, c)) approach(write, r, c, Target::Cell);
        c = write_cell(write, r, c, differs);
    }
    return write.size();
}

// Brings the cursor to (r, c): by a move, or by writing again the few unchanged cells on the
// way when that is cheaper (their colors may also make the target's own SGR cheaper, so a
// cell to be written counts in both). The cells on the way are those from the pen on when it
// stands before (r, c) on that row; for a cell to write, also those from the row's first
// column, which a carriage return reaches in one byte: "\r " is cheaper than "\r" and a move
// one column right.
void FramePainter::approach(Emitter& e, Row r, Column c, Target target) const {
    if (e.pen.at(r, c)) return;
    const bool writes = target == Target::Cell;
    const Pen& pen = e.pen;
    Column from{0};  // the first cell written again; 0: none
    if (!pen.wrap_pending && pen.row == r && pen.column > Column{0} && pen.column < c) {
        if (c - pen.column <= kLongestRewrite) from = pen.column;
    } else if (writes && pen.row > Row{0} && c > Column{1} && c - Column{1} <= kLongestRewrite) {
        from = Column{1};
    }
    if (from > Column{0}) {
        const CellRow want = wanted_row(r);
        Emitter jump = e.counting();
        jump.move_to(r, c);
        if (writes) jump.put(want[c]);
        // The rewrite, counted only as far as it stays the cheaper.
        Emitter rewrite = e.counting();
        rewrite.move_to(r, from);
        for (Column k = from; k < c && rewrite.size() < jump.size(); ++k) rewrite.put(want[k], k + 1 < c || writes ? &want[k + 1] : nullptr);
        if (writes && rewrite.size() < jump.size()) rewrite.put(want[c]);
        if (rewrite.size() < jump.size()) {
            e.move_to(r, from);
            rewrite_cells(e, r, from, c, writes);
            return;
        }
    }
    e.move_to(r, c);
}

// Writes columns `from` to `to` - 1 again; with `then_to`, the cell at `to` comes next.
void FramePainter::rewrite_cells(Emitter& e, Row r, Column from, Column to, bool then_to) const {
    const CellRow want = wanted_row(r);
    for (Column k = from; k < to; ++k) e.put(want[k], k + 1 < to || then_to ? &want[k + 1] : nullptr);
}

}  // namespace terminal
