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
    CellBits base;
    bool same_as(const Cell* cells, std::size_t count) const {
        CellBits differ = 0;
        for (std::size_t i = 0; i < count; ++i) differ |= static_cast<CellBits>(load(cells + i) ^ text_bits(base, text[i]));
        return differ == 0;
    }
    void put(Cell* cells, std::size_t count) const {
        for (std::size_t i = 0; i < count; ++i) save(cells + i, text_bits(base, text[i]));
    }
    void advance(std::size_t count) { text += count; }
};

struct FillSource {
    CellBits fill;
    bool same_as(const Cell* cells, std::size_t count) const { return same_as_fill(cells, count, fill); }
    void put(Cell* cells, std::size_t count) const { fill_cells(cells, count, fill); }
    void advance(std::size_t) {}
};

struct CellSource {
    const Cell* source;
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
      row_changes_(static_cast<std::size_t>(geometry.rows.value()), 1),
      tracking_(static_cast<std::size_t>(geometry.rows.value()), kStamped),
      cleared_from_(static_cast<std::size_t>(geometry.rows.value()), 0),
      before_(static_cast<std::size_t>(geometry.rows.value()) * static_cast<std::size_t>(geometry.columns.value())),
      blank_in_(static_cast<std::size_t>(geometry.rows.value()), Cell{}.attribute),
      cells_(static_cast<std::size_t>(geometry.rows.value()) * static_cast<std::size_t>(geometry.columns.value())) {
    judged_rows_.reserve(static_cast<std::size_t>(geometry.rows.value()));
}

template <class Source>
void ScreenState::store(std::size_t r, std::size_t column, std::size_t count, const Source& source) {
    Cell* const row = cells_.data() + r * width();
    if (tracking_[r] == kCleared) {
        // Cells still those of the last look: compared as they are written, and left alone
        // while they come out the same. The columns skipped come out blank.
        const std::size_t from = cleared_from_[r];
        const bool gap_blank = column <= from || cleared_blanks(row + from, column - from);
        if (gap_blank && source.same_as(row + column, count)) {
            cleared_from_[r] = static_cast<std::uint16_t>(std::max(from, column + count));
            blank_in_[r] = kNotBlank;
            return;
        }
    } else if (source.same_as(row + column, count)) {
        return;  // nothing changes
    }
    before_change(r);
    source.put(row + column, count);
}

void ScreenState::store_cell(std::size_t r, std::size_t column, Cell cell) {
    Cell& here = cells_[r * width() + column];
    if (tracking_[r] == kCleared) {
        store(r, column, 1, FillSource{bits_of(cell)});
        return;
    }
    if (here == cell) return;
    before_change(r);
    here = cell;
}

bool ScreenState::cleared_blanks(const Cell* cells, std::size_t count) const {
    return std::memcmp(cells, blank_row_.data(), count * sizeof(Cell)) == 0;
}

void ScreenState::blank_cells(Cell* cells, std::size_t count) const {
    std::memcpy(cells, blank_row_.data(), count * sizeof(Cell));
}

void ScreenState::hold(std::size_t r) const {
    const std::size_t w = width();
    Cell* const row = cells_.data() + r * w;
    std::memcpy(before_.data() + r * w, row, w * sizeof(Cell));
    if (tracking_[r] == kCleared) blank_cells(row + cleared_from_[r], w - cleared_from_[r]);
    tracking_[r] = kHeld;
}

void ScreenState::resolve_pending() const {
    const std::size_t w = width();
    for (const std::uint16_t r : judged_rows_) {
        if (tracking_[r] != kCleared) continue;
        const std::size_t from = cleared_from_[r];
        if (cleared_blanks(cells_.data() + r * w + from, w - from)) {
            tracking_[r] = kSame;
        } else {
            hold(r);
        }
    }
    pending_ = false;
}

void ScreenState::settle() const {
    const std::size_t w = width();
    for (const std::uint16_t r : judged_rows_) {
        Cell* const row = cells_.data() + r * w;
        switch (tracking_[r]) {
        case kCleared: {
            // Its cells are those of the last look up to where the blanks begin: it changed
            // if those cells were not blank already.
            const std::size_t from = cleared_from_[r];
            if (!cleared_blanks(row + from, w - from)) {
                blank_cells(row + from, w - from);
                row_changes_[r] = ++changes_;
            }
            break;
        }
        case kHeld:
            if (std::memcmp(row, before_.data() + r * w, w * sizeof(Cell)) != 0) row_changes_[r] = ++changes_;
            break;
        case kSame:
        case kStamped:  // stamped meanwhile by a scroll
            break;
        }
        tracking_[r] = kStamped;
    }
    judged_rows_.clear();
    unsettled_ = false;
    pending_ = false;
}

void ScreenState::mark_window_changed() {
    ++changes_;
    const auto window = static_cast<std::ptrdiff_t>(window_bottom_.value());
    std::fill(row_changes_.begin(), row_changes_.begin() + window, changes_);
    // Every row of the window is stamped now: what they held before says nothing any more.
    std::fill(tracking_.begin(), tracking_.begin() + window, kStamped);
}

void ScreenState::set_colors(std::uint8_t foreground, std::uint8_t background) {
    foreground_ = foreground;
    background_ = background;
    attribute_ = static_cast<std::uint8_t>((background % 8) * 16 + (foreground % 16) + (foreground >= 16 ? 128 : 0));
}

void ScreenState::clear() {
    begin_drawing();
    // A row already blank in this attribute stays as it is, and one that no display has been
    // told of a change to is blanked only once something written to it differs from what it
    // held: a screen cleared and drawn again for every key costs what its drawing changes.
    // Every row left waiting, from this clearing or an earlier one, waits for this blank: one
    // that waited for another was not blank in this attribute and is taken again here.
    if (blank_row_.empty() || blank_row_.front() != blank()) blank_row_.assign(width(), blank());
    const std::size_t w = width();
    const std::size_t rows = blank_in_.size();
    const std::uint8_t attribute = attribute_;
    std::uint16_t* const blank_in = blank_in_.data();
    Tracking* const tracking = tracking_.data();
    for (std::size_t r = 0; r < rows; ++r) {
        if (blank_in[r] == attribute) continue;
        blank_in[r] = attribute;
        switch (tracking[r]) {
        case kStamped:
            if (row_changes_[r] <= settled_at_) {
                judged_rows_.push_back(static_cast<std::uint16_t>(r));
                tracking[r] = kCleared;
                cleared_from_[r] = 0;
                pending_ = true;
                unsettled_ = true;
                break;
            }
            blank_cells(cells_.data() + r * w, w);
            row_changes_[r] = changes_ + 1;
            break;
        case kCleared:
        case kSame:
            tracking[r] = kCleared;
            cleared_from_[r] = 0;
            pending_ = true;
            break;
        case kHeld:
            blank_cells(cells_.data() + r * w, w);
            break;
        }
    }
    ++changes_;
    if (key_labels_shown_) set_key_labels(true);
    cursor_ = Position{};
}

void ScreenState::clear_unseen() {
    begin_drawing();
    if (pending_) resolve_pending();
    ++changes_;
    std::fill(row_changes_.begin(), row_changes_.end(), changes_);
    cursor_ = Position{};
}

void ScreenState::scroll_window() {
    if (pending_) resolve_pending();
    const auto width = static_cast<std::ptrdiff_t>(geometry_.columns.value());
    const auto window_end = cells_.begin() + width * window_bottom_.value();
    std::move(cells_.begin() + width, window_end, cells_.begin());
    std::fill(window_end - width, window_end, blank());
    const auto window = static_cast<std::ptrdiff_t>(window_bottom_.value());
    std::move(blank_in_.begin() + 1, blank_in_.begin() + window, blank_in_.begin());
    blank_in_[static_cast<std::size_t>(window - 1)] = attribute_;
    ++scroll_count_;
    mark_window_changed();
}

void ScreenState::line_end() {
    begin_drawing();
    cursor_.column = Column{1};
    if (cursor_.row < window_bottom_) {
        ++cursor_.row;
    } else {
        cursor_.row = window_bottom_;
        scroll_window();
    }
}

void ScreenState::write_char(std::uint8_t code) {
    begin_drawing();
    if (beyond_right_edge()) line_end();
    store_cell(static_cast<std::size_t>(cursor_.row.value() - 1), static_cast<std::size_t>(cursor_.column.value() - 1), Cell{code, attribute_});
    ++cursor_.column;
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

void ScreenState::write_text(std::string_view text) {
    if (text.empty()) return;
    write_run(text.size(), TextSource{text.data(), bits_of(Cell{0, attribute_})});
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
        blank_in_[r] = attribute_;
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

void ScreenState::show_cursor(CursorShape shape) {
    cursor_shape_ = shape;
    cursor_visible_ = true;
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

namespace {

// Codes outside the accepted ranges keep their low bits, as a PC attribute byte would:
// foreground modulo 32, background modulo 16, reading the code as a 16-bit two's complement
// number. So -1 is 31 (blinking white) as a foreground and 15 as a background.
std::uint8_t low_bits(int code, int modulus) {
    auto bits = static_cast<std::uint16_t>(code);
    return static_cast<std::uint8_t>(bits % modulus);
}

}  // namespace

void Console::clear_screen() {
    if (screen_shown_) {
        screen_.clear();
    } else {
        screen_.clear_unseen();
    }
}

void Console::set_colors(int foreground, int background) {
    screen_.set_colors(low_bits(foreground, 32), low_bits(background, 16));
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

void Console::put_text(std::string_view text) { emit_item(text); }

void Console::put_line(std::string_view text) {
    if (!output_is_terminal_) {
        emit_item(text);
        stream_line_end();
        return;
    }
    // The fit rule on the screen: the line ends first when the text does not fit in the rest.
    if (text.size() > screen_.room_from(screen_.cursor().column) && screen_.cursor().column > Column{1}) screen_.line_end();
    screen_.write_text(text);
    screen_.line_end();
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
