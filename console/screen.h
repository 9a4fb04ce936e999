// The console's screen model: a grid of PC text cells with a print window, a cursor and the
// current colors, and the operations that keep its rules. Nothing here knows about terminals.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Everything a display needs to show the console, and the console's own bookkeeping of it.
// The print window is rows 1 to window_bottom over the full width; the last row lies outside
// it and only the clearing and the label row write there. The cursor always stands in the
// print window, in columns 1 to columns + 1, where columns + 1 is the state beyond the right
// edge that the next character or line end resolves.
class ScreenState {
public:
    ScreenState() : ScreenState(Geometry{}) {}
    // Cells blank in light gray on black, the cursor at the top left and shown, as a display
    // that has not been touched yet is taken to be. Every row counts as changed for a display
    // that has never looked (one that keeps 0 as the changes it drew).
    explicit ScreenState(Geometry geometry);

    // --- reading ---
    Geometry geometry() const { return geometry_; }
    Row rows() const { return geometry_.rows; }
    Column columns() const { return geometry_.columns; }
    Row window_bottom() const { return window_bottom_; }
    const Cell& at(Row row, Column column) const {
        if (pending_) resolve_pending();
        return cells_[index(row, column)];
    }
    const Cell& at(Position position) const { return at(position.row, position.column); }
    // Every cell, row by row.
    std::span<const Cell> cells() const {
        if (pending_) resolve_pending();
        return cells_;
    }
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
    // Which rows changed since a display last looked: it keeps the value of changes() it drew,
    // and a row whose cells have changed since then answers true. A scroll changes every row
    // of the print window. Nothing needs to be acknowledged, so any number of displays can look.
    // A row cleared or drawn anew and come back to what it held at the last look has not
    // changed: it is judged at the next look against what it held then.
    std::uint64_t changes() const {
        if (unsettled_) settle();
        settled_at_ = changes_;
        cleared_since_look_ = false;
        return changes_;
    }
    // The stamps mean something only to a display that last looked at this very screen: every
    // screen made, copied or assigned gets an identity of its own, never given before.
    std::uint64_t identity() const { return identity_.value(); }
    bool row_changed_since(Row row, std::uint64_t seen) const {
        if (unsettled_) settle();
        return rows_[static_cast<std::size_t>(row.value() - 1)].stamp > seen;
    }
    // The same for the rows 1 to `last` at once: those changed, top to bottom, go into `rows`
    // (room for `last`); returns how many.
    int rows_changed_since(std::uint64_t seen, Row last, std::uint8_t* rows) const {
        if (unsettled_) settle();
        const auto end = std::min(static_cast<std::size_t>(last.value()), rows_.size());
        // Most looks come after a key that changed one row: only that row can answer.
        if (seen >= solo_floor_) {
            if (solo_row_ >= end || rows_[solo_row_].stamp <= seen) return 0;
            rows[0] = static_cast<std::uint8_t>(solo_row_ + 1);
            return 1;
        }
        int count = 0;
        // Through a local pointer: the bytes written could otherwise be any member, read again.
        const RowState* const state = rows_.data();
        for (std::size_t r = 0; r < end; ++r) {
            if (state[r].stamp > seen) rows[count++] = static_cast<std::uint8_t>(r + 1);
        }
        return count;
    }

    // Characters that still fit on a row from `column` on; none beyond the right edge.
    std::size_t room_from(Column column) const {
        return column > geometry_.columns ? 0 : static_cast<std::size_t>(geometry_.columns - column + 1);
    }

    // --- the operations of the console ---
    // Stores both codes (already reduced to 0-31 and 0-15) and derives the attribute from them.
    // Nothing on the screen changes.
    void set_colors(std::uint8_t foreground, std::uint8_t background) {
        foreground_ = foreground;
        background_ = background;
        attribute_ = static_cast<std::uint8_t>((background % 8) * 16 + (foreground % 16) + (foreground >= 16 ? 128 : 0));
    }
    // Every cell blank in the attribute, the label row drawn again while it is shown, the cursor
    // at row 1, column 1 and hidden.
    void clear();
    // The same for a screen that no display shows: all but the cells themselves, which are
    // left as they were (filling them is most of the work of a screen on standard output).
    void clear_unseen();
    // One character at the cursor in the attribute; a cursor beyond the right edge first ends
    // the line.
    void write_char(std::uint8_t code);
    // The characters one after another, as write_char writes them; each part of the text that
    // fits in the rest of a row goes into the cells in one step.
    void write_text(std::string_view text) {
        // The usual text of a screen drawn again: it fits in the rest of the row and stands
        // there already, at most with a clearing before it that waits. Only the cursor moves.
        const std::size_t size = text.size();
        if (size - 1 < room_from(cursor_.column)) {
            const auto r = static_cast<std::size_t>(cursor_.row.value() - 1);
            const auto column = static_cast<std::size_t>(cursor_.column.value() - 1);
            RowState& row = rows_[r];
            if ((!row.cleared || column <= row.cleared_from) && kept_text_holds(row, r, column, text)) {
                begin_drawing();
                cursor_.column += static_cast<int>(size);
                if (!row.cleared) return;
                row.cleared_from = static_cast<std::uint16_t>(std::max<std::size_t>(row.cleared_from, column + size));
                blanks_from(row, r, column + size);
                // A row drawn back as it stood, up to where its cells are blanks of this
                // clearing already: the clearing has nothing left to do there, and a row
                // whose cells are still those of the last look has nothing to be judged by.
                if (row.kept_blank_attribute == blank_row_.front().attribute && row.cleared_from >= row.kept_blank_from) {
                    no_longer_cleared(row);
                    if (row.tracking != kHeld) {
                        row.tracking = kStamped;
                        unlist_row(r);
                    }
                }
                return;
            }
        }
        write_text_elsewise(text);
    }
    // The same character `count` times, as write_char writes it.
    void write_repeated(std::uint8_t code, std::size_t count);
    // One character at the cursor that keeps the colors of the cell it lands in: the plain
    // texts of the end.
    void write_plain_char(std::uint8_t code);
    // Column 1 of the next row; at the window's last row the window scrolls instead.
    void line_end() {
        begin_drawing();
        cursor_.column = Column{1};
        if (cursor_.row < window_bottom_) {
            ++cursor_.row;
        } else {
            cursor_.row = window_bottom_;
            scroll_window();
        }
    }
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
    void put(Position position, Cell cell);
    // Moves the cursor; its row is kept in the print window and its column in 1 to columns + 1.
    void place_cursor(Position position);

private:
    std::size_t width() const { return static_cast<std::size_t>(geometry_.columns.value()); }
    std::size_t index(Row row, Column column) const {
        return static_cast<std::size_t>((row.value() - 1) * geometry_.columns.value() + (column.value() - 1));
    }
    Cell blank() const { return Cell{' ', attribute_}; }

    // What the stamps know of a row since the last look. A row is judged at the next look,
    // instead of being stamped at once, only when it is cleared or drawn while the screen is
    // drawn anew and no display has yet been told of a change to it: then what it held at the
    // last look can be had for comparing, and a row drawn back to the same cells keeps its
    // old stamp.
    enum Tracking : std::uint8_t {
        kStamped,  // stamped at every change (or unchanged since the last look, and not judged)
        kHeld,     // judged: its cells at the last look are kept in before_
        kInPlace,  // judged: its cells are still those of the last look
    };
    // What is known of a row besides its cells, so that most rows are judged, and most texts
    // written, without comparing cells.
    struct RowState {
        std::uint64_t stamp = 1;  // changes_ when the row last changed
        // From this column index on the row reads as blanks in blank_attribute.
        std::uint16_t blank_from = 0;
        // A clearing not yet carried out in the cells: from cleared_from on the row reads as
        // blanks of the last clearing, whatever its cells hold. Written the same cells as they
        // hold, it is left so; blanking waits until something written differs. Where the
        // blanks begin among the cells themselves is kept_blank_from, in kept_blank_attribute.
        std::uint16_t cleared_from = 0;
        std::uint16_t kept_blank_from = 0;
        // A text standing in the row's cells, its bytes kept in text_codes_ at its columns: a
        // row drawn again with the same text is judged by its bytes alone.
        std::uint16_t text_column = 0;
        std::uint16_t text_end = 0;  // the column index after it; none when 0
        std::uint8_t blank_attribute = Cell{}.attribute;
        std::uint8_t kept_blank_attribute = 0;
        std::uint8_t text_attribute = 0;
        Tracking tracking = kStamped;
        bool cleared = false;
    };
    // Writes `count` cells into row r from column index `column` (0-based), all within the
    // row, as `source` gives them (a text in one attribute, one cell repeated, or cells).
    template <class Source>
    void store(std::size_t r, std::size_t column, std::size_t count, const Source& source);
    // The ways that are not the usual one are kept out of line, so that the usual writing
    // of a character or a text stays short.
    [[gnu::noinline]] void store_cell(std::size_t r, std::size_t column, Cell cell);
    // A text that goes on past the end of the row.
    [[gnu::noinline]] void write_across(std::string_view text);
    // What the text kept for row r says of whether its cells from `column` on hold `text` in
    // the attribute: where it covers those columns, it knows.
    enum class TextAnswer : std::uint8_t { kUnknown, kHolds, kDiffers };
    TextAnswer kept_text_says(const RowState& row, std::size_t r, std::size_t column, std::string_view text) const;
    // Whether that text covers those columns and holds `text` there, in the attribute.
    bool kept_text_holds(const RowState& row, std::size_t r, std::size_t column, std::string_view text) const {
        return column >= row.text_column && column + text.size() <= row.text_end &&
               row.text_attribute == attribute_ && std::memcmp(text_codes_.data() + r * width() + column, text.data(), text.size()) == 0;
    }
    // write_text in every other case.
    [[gnu::noinline]] void write_text_elsewise(std::string_view text);
    // Where a row's blanks begin moves on to `end`; the row is noted for the next clearing,
    // which looks at the noted rows alone.
    void blanks_from(RowState& row, std::size_t r, std::size_t end) {
        note_not_blank(r);
        if (end > row.blank_from) row.blank_from = static_cast<std::uint16_t>(end);
    }
    void note_not_blank(std::size_t r) {
        if (r < 64) {
            not_blank_rows_ |= std::uint64_t{1} << r;
        } else {
            not_blank_known_ = false;
        }
    }
    // `count` cells from `source` at the cursor, row by row, as write_char writes them.
    template <class Source>
    void write_run(std::size_t count, Source source);
    // Before row r's cells are changed in place: carries out its clearing, keeps what it
    // held at the last look aside, or stamps it.
    void before_change(std::size_t r) {
        RowState& row = rows_[r];
        if (row.cleared || row.tracking == kInPlace) make_real(r);
        if (row.tracking == kStamped) {
            // A row no display has been told of a change to is judged at the next look while
            // the screen is drawn anew since then (it may come back to what it held).
            if (cleared_since_look_ && row.stamp <= settled_at_) {
                hold_unstamped(r);
            } else {
                stamp(r, ++changes_);
            }
        }
    }
    void hold_unstamped(std::size_t r);
    // A row whose clearing waited reads as its cells: once no row's does, the first reading
    // has nothing to carry out.
    void no_longer_cleared(RowState& row) const {
        row.cleared = false;
        if (--waiting_ == 0) pending_ = false;
    }
    // Every change of a stamp goes through here, so that the row stamped last is known.
    void stamp(std::size_t r, std::uint64_t value) const {
        if (r != solo_row_) {
            solo_floor_ = std::max(solo_floor_, rows_[solo_row_].stamp);
            solo_row_ = r;
        }
        rows_[r].stamp = value;
    }
    // Before a row's cells change: keeps the cells of a kInPlace row aside and carries out
    // a clearing that waits in it.
    void make_real(std::size_t r) const;
    void list_row(std::size_t r) const {
        listed_rows_[r / 64] |= std::uint64_t{1} << (r % 64);
    }
    // Row r need not be judged at the next look after all.
    void unlist_row(std::size_t r) const { listed_rows_[r / 64] &= ~(std::uint64_t{1} << (r % 64)); }
    // Calls `visit` with every listed row, top to bottom; with `take`, none is listed after.
    template <class Visit>
    void for_listed_rows(bool take, Visit visit) const {
        for (std::size_t word = 0; word < listed_rows_.size(); ++word) {
            std::uint64_t bits = listed_rows_[word];
            if (take) listed_rows_[word] = 0;
            for (; bits != 0; bits &= bits - 1) visit(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
        }
    }
    // For a row whose clearing waits: whether its cells from `from` up to `to` are blanks of
    // the last clearing already (known from where their blanks begin, or else compared), and
    // blanking its cells from `from` on.
    bool kept_blank(std::size_t r, std::size_t from, std::size_t to) const {
        const RowState& row = rows_[r];
        return (row.kept_blank_attribute == blank_row_.front().attribute && from >= row.kept_blank_from) || kept_blank_compared(r, from, to);
    }
    bool kept_blank_compared(std::size_t r, std::size_t from, std::size_t to) const;
    void blank_kept(std::size_t r, std::size_t from) const;
    // The text that stands in row r's cells, forgotten when any of [from, to) changes.
    void forget_text(RowState& row, std::size_t from, std::size_t to) const {
        if (from < row.text_end && row.text_column < to) row.text_end = 0;
    }
    void keep_text(std::size_t r, std::size_t column, std::string_view text, std::uint8_t attribute);
    // Carries out the clearings that wait, so that every cell reads as it is.
    void resolve_pending() const;
    // Stamps the judged rows that differ from what they held; the look that follows sees them.
    void settle() const;
    void mark_window_changed();
    // A clearing, a character or a line end hides the cursor (the line editor shows it only
    // while it waits for a key) and counts as use of the screen.
    void begin_drawing() {
        used_ = true;
        cursor_visible_ = false;
    }

    // A new value whenever a screen comes to be, also by a copy: a copy's stamps go on apart
    // from the original's.
    class Identity {
    public:
        Identity() : value_(next()) {}
        Identity(const Identity&) : value_(next()) {}
        Identity& operator=(const Identity&) {
            value_ = next();
            return *this;
        }
        std::uint64_t value() const { return value_; }

    private:
        static std::uint64_t next();
        std::uint64_t value_;
    };

    Identity identity_;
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

    // The stamps are settled by the looks, which are const, and the rows a clearing left
    // waiting are blanked by the first reading: neither changes what a cell reads as.
    mutable std::uint64_t changes_ = 0;
    // No display has been handed a value of changes() above this.
    mutable std::uint64_t settled_at_ = 0;
    mutable bool unsettled_ = false;  // some row is judged, or its clearing waits
    mutable bool pending_ = false;    // some row's clearing waits
    mutable std::uint32_t waiting_ = 0;  // how many rows' clearings wait, while pending_
    mutable bool cleared_since_look_ = false;
    mutable std::vector<RowState> rows_;
    // Every row but solo_row_ has a stamp no later than solo_floor_: a display that looked
    // since then has only that row to be told of.
    mutable std::size_t solo_row_ = 0;
    mutable std::uint64_t solo_floor_ = 1;
    // The rows judged at the next look or whose clearing waits, one bit each.
    mutable std::vector<std::uint64_t> listed_rows_;
    std::vector<Cell> blank_row_;  // one row of blanks in the attribute of the last clearing
    // The rows that may hold more than blanks of the last clearing, one bit each, when known
    // (only the first 64 rows have a bit): the next clearing looks at those alone.
    std::uint64_t not_blank_rows_ = 0;
    bool not_blank_known_ = true;
    mutable std::vector<Cell> before_;
    std::vector<char> text_codes_;  // the bytes of each row's text, at its columns
    std::vector<Cell> label_row_;   // the label row as set_key_labels composes it
    mutable std::vector<Cell> cells_;
};

}  // namespace console
