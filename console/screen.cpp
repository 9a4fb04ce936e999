// The screen model's rules (writing, line ends, scrolling, the cursor, the label row) and the
// console's screen output on top of them: colors, the fit rule and standard output.
#include "console/screen.h"

#include <algorithm>
#include <string>

#include "console/console.h"

namespace console {

// --- the screen model ----------------------------------------------------------------------

ScreenState::ScreenState(Geometry geometry)
    : geometry_(geometry),
      window_bottom_(geometry.rows - 1),
      cells_(static_cast<std::size_t>(geometry.rows.value()) * static_cast<std::size_t>(geometry.columns.value())) {}

void ScreenState::set_colors(std::uint8_t foreground, std::uint8_t background) {
    foreground_ = foreground;
    background_ = background;
    attribute_ = static_cast<std::uint8_t>((background % 8) * 16 + (foreground % 16) + (foreground >= 16 ? 128 : 0));
}

void ScreenState::clear() {
    begin_drawing();
    std::fill(cells_.begin(), cells_.end(), blank());
    if (key_labels_shown_) set_key_labels(true);
    cursor_ = Position{};
}

void ScreenState::clear_unseen() {
    begin_drawing();
    cursor_ = Position{};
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

void ScreenState::scroll_window() {
    const auto w = static_cast<std::ptrdiff_t>(width());
    const auto window_end = cells_.begin() + w * window_bottom_.value();
    std::move(cells_.begin() + w, window_end, cells_.begin());
    std::fill(window_end - w, window_end, blank());
    ++scroll_count_;
}

void ScreenState::write_char(std::uint8_t code) {
    begin_drawing();
    if (beyond_right_edge()) line_end();
    cells_[index(cursor_.row, cursor_.column)] = Cell{code, attribute_};
    ++cursor_.column;
}

void ScreenState::write_text(std::string_view text) {
    if (text.empty()) return;
    begin_drawing();
    // Row by row: the part of the text that fits in the rest of the cursor's row at a time.
    while (!text.empty()) {
        if (beyond_right_edge()) line_end();
        const std::size_t part = std::min(text.size(), room_from(cursor_.column));
        Cell* cells = &cells_[index(cursor_.row, cursor_.column)];
        for (std::size_t i = 0; i < part; ++i) cells[i] = Cell{static_cast<std::uint8_t>(text[i]), attribute_};
        cursor_.column += static_cast<int>(part);
        text.remove_prefix(part);
    }
}

void ScreenState::write_repeated(std::uint8_t code, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) write_char(code);
}

void ScreenState::write_plain_char(std::uint8_t code) {
    if (beyond_right_edge()) line_end();
    Cell& cell = cells_[index(cursor_.row, cursor_.column)];
    cell.code = code;
    ++cursor_.column;
}

void ScreenState::set_key_labels(bool shown) {
    used_ = true;
    key_labels_shown_ = shown;
    const Row last = geometry_.rows;
    for (Column c{1}; c <= geometry_.columns; ++c) cells_[index(last, c)] = blank();
    if (!shown) return;
    // One label of 8 cells for every 8 columns; no key has a text of its own, so each shows
    // only its number.
    for (int label = 0; label * 8 < geometry_.columns.value(); ++label) {
        const std::string number = std::to_string(label + 1);
        for (std::size_t i = 0; i < number.size(); ++i) {
            const Column column{label * 8 + 1 + static_cast<int>(i)};
            if (column <= geometry_.columns) cells_[index(last, column)].code = static_cast<std::uint8_t>(number[i]);
        }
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

void ScreenState::cursor_back(std::size_t steps) {
    if (steps == 0) return;
    // Counted as cells from the top left, a step back is one less, down to none; the state
    // beyond the right edge counts as the first cell of the next row, and a step back from it
    // lands on the last column.
    const std::size_t w = width();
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
