// The screen model's rules (writing, line ends, scrolling, the cursor, the label row) and the
// console's screen output on top of them: colors, the fit rule and standard output.
#include "console/screen.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <type_traits>
#include <string>

#include "console/console.h"

namespace console {

// --- the screen model ----------------------------------------------------------------------

namespace {

// A row is filled and compared a cell at a time as one 16-bit number, which the compiler can
// do many cells at once; a text's characters become cells by putting the attribute beside them.
using CellBits = std::uint16_t;
static_assert(sizeof(Cell) == sizeof(CellBits) && std::has_unique_object_representations_v<Cell>,
              "a cell is its two bytes and nothing else");
// Where the code lies in a cell read as a number.
constexpr int kCodeShift = std::endian::native == std::endian::little ? 0 : 8;

CellBits bits_of(Cell cell) { return std::bit_cast<CellBits>(cell); }

CellBits load(const Cell* cell) {
    CellBits bits;
    std::memcpy(&bits, cell, sizeof bits);
    return bits;
}

void save(Cell* cell, CellBits bits) { std::memcpy(static_cast<void*>(cell), &bits, sizeof bits); }

// `base` is the attribute's cell with code 0.
CellBits text_bits(CellBits base, char c) {
    return static_cast<CellBits>(base | static_cast<CellBits>(static_cast<std::uint8_t>(c) << kCodeShift));
}

bool same_as_fill(const Cell* cells, std::size_t count, CellBits fill) {
    CellBits differ = 0;
    for (std::size_t i = 0; i < count; ++i) differ |= static_cast<CellBits>(load(cells + i) ^ fill);
    return differ == 0;
}

void fill_cells(Cell* cells, std::size_t count, CellBits fill) {
    for (std::size_t i = 0; i < count; ++i) save(cells + i, fill);
}

// What a row is written with: a text's characters in one attribute, one cell repeated, or
// cells given one by one. Each can say whether the cells already hold it and put it there.
struct TextSource {
    const char* text;
    std::uint8_t attribute;
    CellBits base;  // the attribute's cell with code 0
    bool known_to_differ = false;  // the text kept for the row says so already
    static constexpr bool kText = true;
    // The fields are read into locals first: the cells written could otherwise be them, for
    // all the compiler knows, and it would read them again for every cell.
    bool same_as(const Cell* cells, std::size_t count) const {
        const char* const codes = text;
        const CellBits with = base;
        CellBits differ = 0;
        for (std::size_t i = 0; i < count; ++i) differ |= static_cast<CellBits>(load(cells + i) ^ text_bits(with, codes[i]));
        return differ == 0;
    }
    void put(Cell* cells, std::size_t count) const {
        const char* const codes = text;
        const CellBits with = base;
        for (std::size_t i = 0; i < count; ++i) save(cells + i, text_bits(with, codes[i]));
    }
    void advance(std::size_t count) { text += count; }
};

struct FillSource {
    CellBits fill;
    static constexpr bool kText = false;
    bool same_as(const Cell* cells, std::size_t count) const { return same_as_fill(cells, count, CellBits{fill}); }
    void put(Cell* cells, std::size_t count) const { fill_cells(cells, count, CellBits{fill}); }
    void advance(std::size_t) {}
};

struct CellSource {
    const Cell* source;
    static constexpr bool kText = false;
    bool same_as(const Cell* cells, std::size_t count) const { return std::memcmp(cells, source, count * sizeof(Cell)) == 0; }
    void put(Cell* cells, std::size_t count) const { std::memcpy(cells, source, count * sizeof(Cell)); }
    void advance(std::size_t count) { source += count; }
};

}  // namespace

std::uint64_t ScreenState::Identity::next() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

ScreenState::ScreenState(Geometry geometry)
    : geometry_(geometry),
      window_bottom_(geometry.rows - 1),
      changes_(1),
      rows_(static_cast<std::size_t>(geometry.rows.value())),
      blank_row_(static_cast<std::size_t>(geometry.columns.value())),
      before_(static_cast<std::size_t>(geometry.rows.value()) * static_cast<std::size_t>(geometry.columns.value())),
      text_codes_(static_cast<std::size_t>(geometry.rows.value()) * static_cast<std::size_t>(geometry.columns.value())),
      cells_(static_cast<std::size_t>(geometry.rows.value()) * static_cast<std::size_t>(geometry.columns.value())) {
    listed_rows_.assign((static_cast<std::size_t>(geometry.rows.value()) + 63) / 64, 0);
}

template <class Source>
void ScreenState::store(std::size_t r, std::size_t column, std::size_t count, const Source& source) {
    RowState& row = rows_[r];
    Cell* const cells = cells_.data() + r * width();
    const std::size_t end = column + count;
    const auto same = [&] {
        if constexpr (Source::kText) {
            if (source.known_to_differ) return false;
            switch (kept_text_says(row, r, column, std::string_view(source.text, count))) {
            case TextAnswer::kHolds: return true;
            case TextAnswer::kDiffers: return false;
            case TextAnswer::kUnknown: break;
            }
            // Where the cells are known to be blanks, as in a row drawn for the first time, a
            // text that does not begin with a blank of theirs differs.
            const std::size_t blank_from = row.cleared ? row.kept_blank_from : row.blank_from;
            const std::uint8_t blank_attribute = row.cleared ? row.kept_blank_attribute : row.blank_attribute;
            if (column >= blank_from && (source.text[0] != ' ' || source.attribute != blank_attribute)) return false;
            if (!source.same_as(cells + column, count)) return false;
            if (row.text_end == 0) keep_text(r, column, std::string_view(source.text, count), source.attribute);
            return true;
        } else {
            return source.same_as(cells + column, count);
        }
    };
    if (row.cleared) {
        // While the cells come out as they stand, the clearing goes on waiting; the columns
        // skipped come out blank.
        const std::size_t from = row.cleared_from;
        if ((column <= from || kept_blank(r, from, column)) && same()) {
            row.cleared_from = static_cast<std::uint16_t>(std::max(from, end));
            blanks_from(row, r, end);
            return;
        }
        // The cells the text covers need not be blanked before it is written over them.
        if (column <= from && end > from) row.cleared_from = static_cast<std::uint16_t>(end);
    } else if (same()) {
        return;  // nothing changes
    }
    before_change(r);
    source.put(cells + column, count);
    blanks_from(row, r, end);
    forget_text(row, column, end);
    if constexpr (Source::kText) {
        if (row.text_end == 0) keep_text(r, column, std::string_view(source.text, count), source.attribute);
    }
}

void ScreenState::store_cell(std::size_t r, std::size_t column, Cell cell) {
    RowState& row = rows_[r];
    if (row.cleared) {
        store(r, column, 1, FillSource{bits_of(cell)});
        return;
    }
    Cell& here = cells_[r * width() + column];
    if (here == cell) return;
    before_change(r);
    here = cell;
    blanks_from(row, r, column + 1);
    forget_text(row, column, column + 1);
}

void ScreenState::keep_text(std::size_t r, std::size_t column, std::string_view text, std::uint8_t attribute) {
    RowState& row = rows_[r];
    std::memcpy(text_codes_.data() + r * width() + column, text.data(), text.size());
    row.text_column = static_cast<std::uint16_t>(column);
    row.text_end = static_cast<std::uint16_t>(column + text.size());
    row.text_attribute = attribute;
}

ScreenState::TextAnswer ScreenState::kept_text_says(const RowState& row, std::size_t r, std::size_t column, std::string_view text) const {
    if (column < row.text_column || column + text.size() > row.text_end) return TextAnswer::kUnknown;
    if (row.text_attribute != attribute_) return TextAnswer::kDiffers;
    return std::memcmp(text_codes_.data() + r * width() + column, text.data(), text.size()) == 0 ? TextAnswer::kHolds : TextAnswer::kDiffers;
}

bool ScreenState::kept_blank_compared(std::size_t r, std::size_t from, std::size_t to) const {
    return std::memcmp(cells_.data() + r * width() + from, blank_row_.data(), (to - from) * sizeof(Cell)) == 0;
}

void ScreenState::blank_kept(std::size_t r, std::size_t from) const {
    RowState& row = rows_[r];
    std::size_t to = width();
    if (row.kept_blank_attribute == blank_row_.front().attribute) to = std::max(from, std::min<std::size_t>(to, row.kept_blank_from));
    if (to == from) return;
    std::memcpy(cells_.data() + r * width() + from, blank_row_.data(), (to - from) * sizeof(Cell));
    forget_text(row, from, to);
}

void ScreenState::make_real(std::size_t r) const {
    RowState& row = rows_[r];
    if (row.tracking == kInPlace) {
        const std::size_t w = width();
        std::memcpy(before_.data() + r * w, cells_.data() + r * w, w * sizeof(Cell));
        row.tracking = kHeld;
    }
    if (row.cleared) {
        blank_kept(r, row.cleared_from);
        no_longer_cleared(row);
    }
}

void ScreenState::hold_unstamped(std::size_t r) {
    RowState& row = rows_[r];
    const std::size_t w = width();
    std::memcpy(before_.data() + r * w, cells_.data() + r * w, w * sizeof(Cell));
    row.tracking = kHeld;
    list_row(r);
    unsettled_ = true;
}

void ScreenState::resolve_pending() const {
    const std::size_t w = width();
    for_listed_rows(false, [&](std::size_t r) {
        RowState& row = rows_[r];
        if (row.cleared) {
            if (kept_blank(r, row.cleared_from, w)) {
                row.cleared = false;  // its cells were blank there already
            } else {
                make_real(r);
            }
        }
        // A row not held aside holds what it held at the last look, or has been stamped
        // since: the next look has nothing to judge in it, and a change before then holds it
        // aside as it stands, as it would now.
        if (row.tracking != kHeld) {
            row.tracking = kStamped;
            unlist_row(r);
        }
    });
    pending_ = false;
    waiting_ = 0;
}

void ScreenState::settle() const {
    const std::size_t w = width();
    for_listed_rows(true, [&](std::size_t r) {
        RowState& row = rows_[r];
        if (row.cleared) {
            // The cells are what they were up to where the blanks begin: they change only if
            // they were not blank already.
            if (!kept_blank(r, row.cleared_from, w)) {
                blank_kept(r, row.cleared_from);
                if (row.tracking == kInPlace) stamp(r, ++changes_);
            }
            row.cleared = false;
        }
        if (row.tracking == kHeld && std::memcmp(cells_.data() + r * w, before_.data() + r * w, w * sizeof(Cell)) != 0) stamp(r, ++changes_);
        row.tracking = kStamped;
    });
    unsettled_ = false;
    pending_ = false;
    waiting_ = 0;
}

void ScreenState::mark_window_changed() {
    ++changes_;
    // Every row of the window is stamped now: what they held before says nothing any more.
    for (int r = 0; r < window_bottom_.value(); ++r) {
        rows_[static_cast<std::size_t>(r)].stamp = changes_;
        rows_[static_cast<std::size_t>(r)].tracking = kStamped;
    }
    solo_floor_ = changes_;  // no stamp is later
}

void ScreenState::clear() {
    begin_drawing();
    // A row already blank in this attribute stays as it is, and any other is blanked only
    // once something written to it differs from what it holds: a screen cleared and drawn
    // again for every key costs what its drawing changes, and a row that no display has
    // been told of a change to keeps its stamp when it comes out the same.
    // Every row whose clearing waits, from this clearing or an earlier one, now waits for
    // this blank: one that waited for another was not blank in this attribute, and is taken
    // again here.
    const Cell blank_cell = blank();
    if (blank_row_.front() != blank_cell) {
        blank_row_.assign(width(), blank_cell);
        not_blank_known_ = false;
    }
    const std::uint8_t attribute = attribute_;
    const auto clear_row = [&](std::size_t r) {
        RowState& row = rows_[r];
        if (row.blank_from == 0 && row.blank_attribute == attribute) return;
        if (row.tracking == kStamped) {
            if (row.stamp > settled_at_) {
                stamp(r, changes_ + 1);  // changed already for every display that has looked
            } else {
                row.tracking = kInPlace;
            }
        }
        if (!row.cleared) {
            // Its cells are as it reads: where their blanks begin is known.
            row.cleared = true;
            ++waiting_;
            row.kept_blank_from = row.blank_from;
            row.kept_blank_attribute = row.blank_attribute;
            list_row(r);
        }
        row.cleared_from = 0;
        row.blank_from = 0;
        row.blank_attribute = attribute;
        pending_ = true;
        unsettled_ = true;
    };
    if (not_blank_known_) {
        for (std::uint64_t rows = not_blank_rows_; rows != 0; rows &= rows - 1) clear_row(static_cast<std::size_t>(std::countr_zero(rows)));
    } else {
        for (std::size_t r = 0; r < rows_.size(); ++r) clear_row(r);
    }
    not_blank_rows_ = 0;
    not_blank_known_ = true;
    cleared_since_look_ = true;
    ++changes_;
    if (key_labels_shown_) set_key_labels(true);
    cursor_ = Position{};
}

void ScreenState::clear_unseen() {
    begin_drawing();
    if (pending_) resolve_pending();
    ++changes_;
    for (RowState& row : rows_) row.stamp = changes_;
    solo_floor_ = changes_;
    cursor_ = Position{};
}

void ScreenState::scroll_window() {
    if (pending_) resolve_pending();
    const auto w = static_cast<std::ptrdiff_t>(geometry_.columns.value());
    const auto window = static_cast<std::size_t>(window_bottom_.value());
    const auto window_end = cells_.begin() + w * window_bottom_.value();
    std::move(cells_.begin() + w, window_end, cells_.begin());
    std::fill(window_end - w, window_end, blank());
    for (std::size_t r = 0; r + 1 < window; ++r) {
        rows_[r].blank_from = rows_[r + 1].blank_from;
        rows_[r].blank_attribute = rows_[r + 1].blank_attribute;
    }
    rows_[window - 1].blank_from = 0;
    rows_[window - 1].blank_attribute = attribute_;
    // The texts kept stay with their rows' old places: forgotten.
    for (std::size_t r = 0; r < window; ++r) rows_[r].text_end = 0;
    not_blank_known_ = false;  // the rows moved
    ++scroll_count_;
    mark_window_changed();
}

void ScreenState::write_char(std::uint8_t code) {
    begin_drawing();
    if (beyond_right_edge()) line_end();
    const auto r = static_cast<std::size_t>(cursor_.row.value() - 1);
    const auto column = static_cast<std::size_t>(cursor_.column.value() - 1);
    ++cursor_.column;
    const Cell cell{code, attribute_};
    RowState& row = rows_[r];
    // The echo of a typed key: a row that is stamped at every change goes the short way.
    if (!row.cleared && row.tracking == kStamped && (!cleared_since_look_ || row.stamp > settled_at_)) {
        Cell& here = cells_[r * width() + column];
        if (here == cell) return;
        here = cell;
        stamp(r, ++changes_);
        blanks_from(row, r, column + 1);
        forget_text(row, column, column + 1);
        return;
    }
    store_cell(r, column, cell);
}

template <class Source>
void ScreenState::write_run(std::size_t count, Source source) {
    begin_drawing();
    while (count > 0) {
        if (beyond_right_edge()) line_end();
        const std::size_t part = std::min(count, room_from(cursor_.column));
        store(static_cast<std::size_t>(cursor_.row.value() - 1), static_cast<std::size_t>(cursor_.column.value() - 1), part, source);
        cursor_.column += static_cast<int>(part);
        count -= part;
        source.advance(part);
    }
}

void ScreenState::write_text_elsewise(std::string_view text) {
    if (text.empty()) return;
    if (text.size() > room_from(cursor_.column)) {
        write_across(text);
        return;
    }
    // The usual text, which fits in the rest of the row; most often drawn again as it stands.
    begin_drawing();
    const auto r = static_cast<std::size_t>(cursor_.row.value() - 1);
    const auto column = static_cast<std::size_t>(cursor_.column.value() - 1);
    cursor_.column += static_cast<int>(text.size());
    RowState& row = rows_[r];
    const TextAnswer kept = kept_text_says(row, r, column, text);
    if (kept == TextAnswer::kHolds) {
        if (!row.cleared) return;
        if (column <= row.cleared_from || kept_blank(r, row.cleared_from, column)) {
            row.cleared_from = static_cast<std::uint16_t>(std::max<std::size_t>(row.cleared_from, column + text.size()));
            blanks_from(row, r, column + text.size());
            return;
        }
    }
    store(r, column, text.size(), TextSource{text.data(), attribute_, bits_of(Cell{0, attribute_}), kept == TextAnswer::kDiffers});
}

void ScreenState::write_across(std::string_view text) {
    write_run(text.size(), TextSource{text.data(), attribute_, bits_of(Cell{0, attribute_})});
}

void ScreenState::write_repeated(std::uint8_t code, std::size_t count) {
    if (count == 0) return;
    write_run(count, FillSource{bits_of(Cell{code, attribute_})});
}

void ScreenState::write_plain_char(std::uint8_t code) {
    if (beyond_right_edge()) line_end();
    if (pending_) resolve_pending();
    const auto r = static_cast<std::size_t>(cursor_.row.value() - 1);
    const auto c = static_cast<std::size_t>(cursor_.column.value() - 1);
    store_cell(r, c, Cell{code, cells_[r * width() + c].attribute});
    ++cursor_.column;
}

void ScreenState::set_key_labels(bool shown) {
    used_ = true;
    key_labels_shown_ = shown;
    const std::size_t w = width();
    const auto r = static_cast<std::size_t>(geometry_.rows.value() - 1);
    if (!shown) {
        store(r, 0, w, FillSource{bits_of(blank())});
        if (attribute_ != blank_row_.front().attribute) note_not_blank(r);
        rows_[r].blank_from = 0;
        rows_[r].blank_attribute = attribute_;
        return;
    }
    // One label of 8 cells for every 8 columns; no key has a text of its own, so each shows
    // only its number. Composed again only in other colors.
    if (label_row_.empty() || label_row_.front().attribute != attribute_) {
        label_row_.assign(w, blank());
        for (std::size_t label = 0; label * 8 < w; ++label) {
            const std::string number = std::to_string(label + 1);
            for (std::size_t i = 0; i < number.size() && label * 8 + i < w; ++i)
                label_row_[label * 8 + i].code = static_cast<std::uint8_t>(number[i]);
        }
    }
    store(r, 0, w, CellSource{label_row_.data()});
}

void ScreenState::cursor_left() {
    if (cursor_.column > Column{1}) {
        --cursor_.column;
    } else if (cursor_.row > Row{1}) {
        --cursor_.row;
        cursor_.column = geometry_.columns;
    }
}

void ScreenState::cursor_back(std::size_t steps) {
    if (steps == 0) return;
    // Counted as cells from the top left, a step back is one less, down to none; the state
    // beyond the right edge counts as the first cell of the next row, and a step back from it
    // lands on the last column.
    const auto w = static_cast<std::size_t>(geometry_.columns.value());
    const std::size_t here = static_cast<std::size_t>(cursor_.row.value() - 1) * w + static_cast<std::size_t>(cursor_.column.value() - 1);
    const std::size_t there = here > steps ? here - steps : 0;
    cursor_.row = Row{static_cast<int>(there / w) + 1};
    cursor_.column = Column{static_cast<int>(there % w) + 1};
}

void ScreenState::cursor_right() {
    if (beyond_right_edge()) line_end();
    ++cursor_.column;
}

void ScreenState::cursor_forward(std::size_t steps) {
    while (steps > 0) {
        if (beyond_right_edge()) line_end();
        const std::size_t part = std::min(steps, room_from(cursor_.column));
        cursor_.column += static_cast<int>(part);
        steps -= part;
    }
}

void ScreenState::stream_advance(std::size_t characters) {
    // The count stops at 255: far beyond any row, where the fit rule answers the same.
    stream_column_ = Column{static_cast<int>(std::min<std::size_t>(255, static_cast<std::size_t>(stream_column_.value()) + characters))};
}

void ScreenState::put(Position position, Cell cell) {
    store_cell(static_cast<std::size_t>(position.row.value() - 1), static_cast<std::size_t>(position.column.value() - 1), cell);
}

void ScreenState::place_cursor(Position position) {
    cursor_.row = std::clamp(position.row, Row{1}, window_bottom_);
    cursor_.column = std::clamp(position.column, Column{1}, geometry_.columns + 1);
}

// --- the console's screen output -----------------------------------------------------------

void Console::clear_screen() {
    if (screen_shown_) {
        screen_.clear();
    } else {
        screen_.clear_unseen();
    }
}

void Console::new_line() { screen_.line_end(); }

void Console::write_char(std::uint8_t code) { screen_.write_char(code); }

void Console::place_item(std::size_t length) {
    // Where standard output is not the display, its column takes the place of the cursor's;
    // nothing is split at the edge there.
    const Column column = output_is_terminal_ ? screen_.cursor().column : screen_.stream_column();
    if (length > screen_.room_from(column) && column > Column{1}) item_line_end();
}

void Console::stream_line_end() {
    device_.write_output("\r\n");
    screen_.stream_line_end();
}

void Console::emit_item(std::string_view text) {
    place_item(text.size());
    if (!output_is_terminal_) {
        device_.write_output(text);
        screen_.stream_advance(text.size());
        return;
    }
    screen_.write_text(text);
}

void Console::item_line_end() {
    if (output_is_terminal_) {
        new_line();
    } else {
        stream_line_end();
    }
}

void Console::set_key_labels(bool shown) { screen_.set_key_labels(shown); }

void Console::put_number(Real value) { emit_item(format_real(value) + " "); }

void Console::put_number_line(Real value) {
    put_number(value);
    item_line_end();
}

}  // namespace console
