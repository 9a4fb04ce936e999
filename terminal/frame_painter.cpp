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
    static constexpr int kNone = 1024;  // past any column

    // Of columns `first` to `last`; the others hold the same bytes.
    Differences(const Settings& settings, const Cell* shown, const Cell* want, int first, int last) : last_(last) {
        for (int c = first; c <= last; ++c) differ_[static_cast<std::size_t>(c)] = !settings.looks_same(shown[c - 1], want[c - 1]);
    }

    bool test(int column) const { return column >= 1 && column <= last_ && differ_[static_cast<std::size_t>(column)]; }
    // The first column from `column` (at least 1) on that differs; kNone when none does.
    int next(int column) const {
        for (; column <= last_; ++column) {
            if (differ_[static_cast<std::size_t>(column)]) return column;
        }
        return kNone;
    }
    // The last column before `column` that differs; 0 when none does.
    int last_before(int column) const {
        for (int c = std::min(column - 1, last_); c >= 1; --c) {
            if (differ_[static_cast<std::size_t>(c)]) return c;
        }
        return 0;
    }

private:
    std::array<bool, 257> differ_{};  // a screen has at most 255 columns
    int last_;
};

FramePainter::FramePainter(const Settings& settings, const ScreenState& screen)
    : settings_(settings),
      screen_(screen),
      cells_(screen.cells().data()),
      stride_(screen.columns().value()),
      rows_(std::min(screen.rows().value(), settings.term_rows)),
      columns_(std::min(screen.columns().value(), settings.term_columns)),
      beyond_screen_(settings.term_rows > screen.rows().value() || settings.term_columns > screen.columns().value()),
      right_edge_is_terminal_edge_(columns_ == settings.term_columns) {}

bool FramePainter::row_unchanged(const std::vector<Cell>& shadow, int r) const {
    // Most rows of most frames are unchanged: compared as bytes, in one call.
    static_assert(std::has_unique_object_representations_v<Cell>, "a cell is its bytes");
    return std::memcmp(shadow.data() + index(r, 1), wanted_row(r), sizeof(Cell) * static_cast<std::size_t>(columns_)) == 0;
}

std::vector<int> FramePainter::changed_rows(const std::vector<Cell>& shadow) const {
    std::vector<int> changed;
    for (int r = 1; r <= rows_; ++r) {
        if (!row_unchanged(shadow, r)) changed.push_back(r);
    }
    return changed;
}

bool FramePainter::more_changed_than_a_row(const std::vector<Cell>& shadow, const std::vector<int>& rows) const {
    if (rows.size() <= 1) return false;
    int changed = 0;
    for (const int r : rows) {
        for (int c = 1; c <= columns_; ++c) {
            if (!settings_.looks_same(shadow[index(r, c)], wanted(r, c)) && ++changed > columns_) return true;
        }
    }
    return false;
}

void FramePainter::take_wanted(std::vector<Cell>& shadow, const std::vector<int>* changed) const {
    if (changed != nullptr) {
        for (const int r : *changed) std::copy_n(wanted_row(r), columns_, row_of(shadow, r).begin());
        return;
    }
    shadow.resize(static_cast<std::size_t>(rows_ * columns_));
    for (int r = 1; r <= rows_; ++r) std::copy_n(wanted_row(r), columns_, row_of(shadow, r).begin());
}

void FramePainter::repaint(Emitter& e, bool reset_scroll_region, std::vector<Cell>& shadow) const {
    if (reset_scroll_region) {
        e.raw(kResetScrollRegion);
        e.pen = Pen{1, 1, false, e.pen.attribute};
    }
    const int blank = erase_attribute();
    e.set_attribute(drawn_attribute(static_cast<std::uint8_t>(blank)));
    e.raw(kEraseDisplay);
    e.drew = true;
    shadow.assign(static_cast<std::size_t>(rows_ * columns_), Cell{' ', static_cast<std::uint8_t>(blank)});
    paint(e, shadow);
}

void FramePainter::update(Emitter& e, std::vector<Cell>& shadow, const std::vector<int>& changed) const {
    for (const int r : changed) paint_row(e, r, row_of(shadow, r));
}

void FramePainter::scroll(Emitter& e, std::vector<Cell>& shadow, int lines, bool whole) const {
    const int bottom = whole ? rows_ : scroll_bottom();
    const bool region = bottom < settings_.term_rows;
    if (region) {
        std::string set_region;
        ByteSink out(set_region);
        write_scroll_region(out, 1, bottom);
        e.raw(set_region);
        e.pen = Pen{1, 1, false, e.pen.attribute};
    }
    const int fill = scroll_fill_attribute(e.pen.attribute);
    e.set_attribute(drawn_attribute(static_cast<std::uint8_t>(fill)));
    e.move_to(bottom, 1);
    e.raw(std::string(static_cast<std::size_t>(lines), kLineFeed));
    e.drew = true;
    if (region) {
        e.raw(kResetScrollRegion);
        e.pen = Pen{1, 1, false, e.pen.attribute};
    }
    const auto row_start = [&](int r) { return shadow.begin() + static_cast<std::ptrdiff_t>(index(r, 1)); };
    std::copy(row_start(1 + lines), row_start(bottom + 1), row_start(1));
    std::fill(row_start(bottom - lines + 1), row_start(bottom + 1), Cell{' ', static_cast<std::uint8_t>(fill)});
    paint(e, shadow);
}

void FramePainter::place_cursor(Emitter& e, std::vector<Cell>& shadow, int r, int c) const {
    approach(e, r, c, row_of(shadow, r), Target::Cursor);
}

int FramePainter::scroll_bottom() const { return std::min(screen_.window_bottom().value(), rows_); }

// The pen for clearing the terminal: black wherever the terminal shows more than the screen,
// otherwise the background most of the screen's blanks have; with the foreground most of the
// screen's cells in that background have (light gray unless another has more, the lower
// color of a tie otherwise).
int FramePainter::erase_attribute() const {
    std::array<int, 256> cells{};  // by attribute
    std::array<int, 16> blanks{};  // by the background and blink of theirs
    for (int r = 1; r <= rows_; ++r) {
        for (int c = 1; c <= columns_; ++c) {
            const Cell cell = wanted(r, c);
            ++cells[cell.attribute];
            if (is_blank(cell.code)) ++blanks[cell.attribute >> 4];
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
    const Cell corner = wanted(scroll_bottom(), columns_);
    // (The pen's background may be a bright one, which no console blank has.)
    int fill = pen_attribute >= 0 && background_of(pen_attribute) < 8 ? (pen_attribute & 0x7F) : 0x07;
    if (is_blank(corner.code) && !attribute_blinks(corner.attribute)) fill = corner.attribute;
    // The terminal's columns beyond the screen scroll too and must stay black.
    if (settings_.term_columns > screen_.columns().value()) fill &= 0x0F;
    return fill;
}

void FramePainter::paint(Emitter& e, std::vector<Cell>& shadow) const {
    for (int r = 1; r <= rows_; ++r) {
        if (!row_unchanged(shadow, r)) paint_row(e, r, row_of(shadow, r));
    }
}

// Where the blanks the row ends in begin, looked for no further left than `from`; past the
// row where it ends in none that may be erased to the line's end.
int FramePainter::trailing_blanks_start(int r, int from) const {
    const Cell* want = wanted_row(r);
    const Drawn last = settings_.drawn(want[columns_ - 1]);
    // Erasing reaches the terminal's right edge: beyond the screen it must only ever erase black.
    if (!is_blank(last.code) || blinks(last.attribute) || !(right_edge_is_terminal_edge_ || background_of(last.attribute) == 0)) {
        return columns_ + 1;
    }
    int start = columns_;
    while (start > from) {
        const Drawn before = settings_.drawn(want[start - 2]);
        if (!is_blank(before.code) || (before.attribute & ~0x0F) != (last.attribute & ~0x0F)) break;
        --start;
    }
    return start;
}

// The row's changed cells, with runs of blanks erased where that is cheaper than writing
// them, and an erase to the line's end for the blanks the row ends in.
void FramePainter::paint_row(Emitter& e, int r, std::span<Cell> shadow) const {
    const Cell* want = wanted_row(r);
    // Only the cells from the first to the last that differ in their bytes need a look.
    int first = 1;
    while (first <= columns_ && shadow[static_cast<std::size_t>(first - 1)] == want[first - 1]) ++first;
    if (first > columns_) return;
    int last = columns_;
    while (shadow[static_cast<std::size_t>(last - 1)] == want[last - 1]) --last;
    const Differences differs(settings_, shadow.data(), want, first, last);
    int run_start = 0;  // where the blanks the row ends in begin; 0: not looked for yet
    for (int c = differs.next(first); c <= last; c = differs.next(c + 1)) {
        // Only a blank, or a block drawn as one, can start an erase: a letter goes straight to
        // be written.
        if (is_blank_or_block(want[c - 1].code) && is_blank(settings_.drawn(want[c - 1]).code)) {
            if (run_start == 0) run_start = trailing_blanks_start(r, c);
            if (c >= run_start && erase_to_line_end(e, r, c, shadow, differs)) return;
            if (const int end = erase_run(e, r, c, shadow, differs); end > 0) {
                c = end;
                continue;
            }
        }
        if (!e.pen.at(r, c)) approach(e, r, c, shadow, Target::Cell);
        c = write_cell(e, r, c, shadow, differs);
    }
}

// Erases from (r, c) to the line's end, where that costs no more than writing the rest of
// the row; false, having sent nothing, where it costs more.
bool FramePainter::erase_to_line_end(Emitter& e, int r, int c, std::span<Cell> shadow, const Differences& differs) const {
    const Drawn last = settings_.drawn(wanted_row(r)[columns_ - 1]);
    Emitter erase = e.counting();
    erase.move_to(r, c);
    erase.erase_to_line_end(last);
    if (erase.size() > writing_cost(e, r, c, columns_, shadow, differs, erase.size() - 1)) return false;
    e.move_to(r, c);
    const Cell erased = e.erase_to_line_end(last);
    std::fill(shadow.begin() + (c - 1), shadow.end(), erased);
    return true;
}

// Erases the run of steady blanks alike that begins at (r, c), where that is cheaper than
// writing it; returns the run's last column, or 0, having sent nothing, where it is not.
int FramePainter::erase_run(Emitter& e, int r, int c, std::span<Cell> shadow, const Differences& differs) const {
    const Cell* want = wanted_row(r);
    const Drawn here = settings_.drawn(want[c - 1]);
    if (blinks(here.attribute)) return 0;  // erased cells may lose the blink
    int end = c;
    while (end < columns_) {
        const Drawn next = settings_.drawn(want[end]);
        if (!is_blank(next.code) || (next.attribute & ~0x0F) != (here.attribute & ~0x0F)) break;
        ++end;
    }
    if (end - c + 1 < kShortestErase) return 0;
    Emitter erase = e.counting();
    erase.move_to(r, c);
    erase.erase_characters(end - c + 1, here);
    // After the erase the cursor still stands at the run's start: a move to the row's next
    // change costs more than from the run's end, a move to another row about the same.
    const std::size_t move = differs.next(end + 1) <= columns_ ? kTypicalMove : 0;
    if (erase.size() + move >= writing_cost(e, r, c, end, shadow, differs, erase.size() + move)) return 0;
    e.move_to(r, c);
    const Cell erased = e.erase_characters(end - c + 1, here);
    std::fill(shadow.begin() + (c - 1), shadow.begin() + end, erased);
    return end;
}

// Writes the cell at (r, c), where the cursor stands, and with it the run of cells after it
// that look the same where REP sends them for less. Returns the last column written.
int FramePainter::write_cell(Emitter& e, int r, int c, std::span<Cell> shadow, const Differences& differs) const {
    const Cell* want = wanted_row(r);
    const Cell here = want[c - 1];
    const Cell* next = c < columns_ && differs.test(c + 1) ? &want[c] : nullptr;
    const Cell shown = e.put(here, next);
    shadow[static_cast<std::size_t>(c - 1)] = shown;
    // A run to repeat needs a glyph the terminal repeats, and the cell after it alike.
    if (c == columns_ || !e.repeats(here) || !settings_.looks_same(here, want[c])) return c;

    // The run goes on as far as its last cell that needs writing; the unchanged ones inside
    // it cost nothing more than their share of the count.
    int k = c + 2;
    while (k <= columns_ && settings_.looks_same(here, want[k - 1])) ++k;
    int last = std::max(c, differs.last_before(k));
    // libvterm (inside editors' terminal windows) leaves a repeat that stops one column short
    // of the right edge waiting to wrap, so that the next glyph lands on the next row: such a
    // run stops a column earlier, and its last cell goes as a glyph.
    if (last == settings_.term_columns - 1) --last;
    const int count = last - c;
    if (count <= 0) return c;
    const std::size_t as_glyphs = static_cast<std::size_t>(count) * settings_.glyph(settings_.drawn(here).code).size;
    if (csi_size(count) >= as_glyphs) return c;
    e.repeat(count);
    std::fill(shadow.begin() + c, shadow.begin() + last, shown);
    return last;
}

// What writing columns `from` to `to` would cost instead of erasing them, counted only until
// it is more than `enough`: all an erase costing `enough` or less needs to know is that
// writing costs more. The count goes through the row's own shadow: whatever it writes there
// ahead of the walk is written again by the walk, which reads its differences from before.
std::size_t FramePainter::writing_cost(const Emitter& e, int r, int from, int to, std::span<Cell> shadow, const Differences& differs,
                                       std::size_t enough) const {
    Emitter write = e.counting();
    for (int c = differs.next(from); c <= to && write.size() <= enough; c = differs.next(c + 1)) {
        if (!write.pen.at(r, c)) approach(write, r, c, shadow, Target::Cell);
        c = write_cell(write, r, c, shadow, differs);
    }
    return write.size();
}

// Brings the cursor to (r, c): by a move, or by writing again the few unchanged cells on the
// way when that is cheaper (their colors may also make the target's own SGR cheaper, so a
// cell to be written counts in both). The cells on the way are those from the pen on when it
// stands before (r, c) on that row; for a cell to write, also those from the row's first
// column, which a carriage return reaches in one byte: "\r " is cheaper than "\r" and a move
// one column right.
void FramePainter::approach(Emitter& e, int r, int c, std::span<Cell> shadow, Target target) const {
    if (e.pen.at(r, c)) return;
    const bool writes = target == Target::Cell;
    int from = 0;  // the first cell written again; 0: none
    if (!e.pen.wrap_pending && e.pen.row == r && e.pen.column > 0 && e.pen.column < c) {
        if (c - e.pen.column <= kLongestRewrite) from = e.pen.column;
    } else if (writes && e.pen.row > 0 && c > 1 && c - 1 <= kLongestRewrite) {
        from = 1;
    }
    if (from > 0) {
        const Cell* want = wanted_row(r);
        Emitter jump = e.counting();
        jump.move_to(r, c);
        if (writes) jump.put(want[c - 1]);
        // The rewrite, counted only as far as it stays the cheaper.
        Emitter rewrite = e.counting();
        rewrite.move_to(r, from);
        for (int k = from; k < c && rewrite.size() < jump.size(); ++k) rewrite.put(want[k - 1], k + 1 < c || writes ? &want[k] : nullptr);
        if (writes && rewrite.size() < jump.size()) rewrite.put(want[c - 1]);
        if (rewrite.size() < jump.size()) {
            e.move_to(r, from);
            rewrite_cells(e, r, from, c, writes, shadow);
            return;
        }
    }
    e.move_to(r, c);
}

// Writes columns `from` to `to` - 1 again; with `then_to`, the cell at `to` comes next.
void FramePainter::rewrite_cells(Emitter& e, int r, int from, int to, bool then_to, std::span<Cell> shadow) const {
    const Cell* want = wanted_row(r);
    for (int k = from; k < to; ++k) {
        shadow[static_cast<std::size_t>(k - 1)] = e.put(want[k - 1], k + 1 < to || then_to ? &want[k] : nullptr);
    }
}

}  // namespace terminal
