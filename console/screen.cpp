// The screen model's rules (writing, line ends, scrolling, the cursor, the label row) and the
// console's screen output on top of them: colors, the fit rule and standard output.
#include "console/screen.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "console/console.h"

namespace console {

// --- the screen model ----------------------------------------------------------------------

std::uint64_t ScreenState::Identity::next() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

ScreenState::ScreenState(Geometry geometry)
    : geometry_(geometry),
      window_bottom_(geometry.rows - 1),
      changes_(1),
      row_changes_(static_cast<std::size_t>(geometry.rows.value()), 1),
      cells_(static_cast<std::size_t>(geometry.rows.value()) * static_cast<std::size_t>(geometry.columns.value())) {}

void ScreenState::mark_window_changed() {
    ++changes_;
    std::fill(row_changes_.begin(), row_changes_.begin() + window_bottom_.value(), changes_);
}

void ScreenState::set_colors(std::uint8_t foreground, std::uint8_t background) {
    foreground_ = foreground;
    background_ = background;
    attribute_ = static_cast<std::uint8_t>((background % 8) * 16 + (foreground % 16) + (foreground >= 16 ? 128 : 0));
}

void ScreenState::clear() {
    begin_drawing();
    std::fill(cells_.begin(), cells_.end(), blank());
    ++changes_;
    std::fill(row_changes_.begin(), row_changes_.end(), changes_);
    if (key_labels_shown_) set_key_labels(true);
    cursor_ = Position{};
}

void ScreenState::clear_unseen() {
    begin_drawing();
    ++changes_;
    std::fill(row_changes_.begin(), row_changes_.end(), changes_);
    cursor_ = Position{};
}

void ScreenState::scroll_window() {
    const auto width = static_cast<std::ptrdiff_t>(geometry_.columns.value());
    const auto window_end = cells_.begin() + width * window_bottom_.value();
    std::move(cells_.begin() + width, window_end, cells_.begin());
    std::fill(window_end - width, window_end, blank());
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
    cells_[index(cursor_.row, cursor_.column)] = Cell{code, attribute_};
    mark_changed(cursor_.row);
    ++cursor_.column;
}

void ScreenState::write_text(std::string_view text) {
    if (!text.empty() && text.size() <= room_from(cursor_.column)) {
        begin_drawing();
        Cell* cell = &cells_[index(cursor_.row, cursor_.column)];
        for (const char c : text) *cell++ = Cell{static_cast<std::uint8_t>(c), attribute_};
        mark_changed(cursor_.row);
        cursor_.column += static_cast<int>(text.size());
        return;
    }
    for (const char c : text) write_char(static_cast<std::uint8_t>(c));
}

void ScreenState::write_plain_char(std::uint8_t code) {
    if (beyond_right_edge()) line_end();
    cells_[index(cursor_.row, cursor_.column)].code = code;
    mark_changed(cursor_.row);
    ++cursor_.column;
}

void ScreenState::set_key_labels(bool shown) {
    used_ = true;
    key_labels_shown_ = shown;
    const Row last = geometry_.rows;
    const int columns = geometry_.columns.value();
    Cell* row = &cells_[index(last, Column{1})];
    std::fill(row, row + columns, blank());
    mark_changed(last);
    if (!shown) return;
    // One label of 8 cells for every 8 columns; no key has a text of its own, so each shows
    // only its number.
    for (int label = 0; label * 8 < columns; ++label) {
        const std::string number = std::to_string(label + 1);
        for (std::size_t i = 0; i < number.size() && label * 8 + static_cast<int>(i) < columns; ++i)
            row[label * 8 + static_cast<int>(i)].code = static_cast<std::uint8_t>(number[i]);
    }
}

void ScreenState::cursor_left() {
    if (cursor_.column > Column{1}) {
        --cursor_.column;
    } else if (cursor_.row > Row{1}) {
        --cursor_.row;
        cursor_.column = geometry_.columns;
    }
}

void ScreenState::cursor_right() {
    if (beyond_right_edge()) line_end();
    ++cursor_.column;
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
    cells_[index(position.row, position.column)] = cell;
    mark_changed(position.row);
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
    emit_item(text);
    item_line_end();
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
