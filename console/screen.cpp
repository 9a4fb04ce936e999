// The screen model's rules (writing, line ends, scrolling, the cursor, the label row) and the
// console's screen output on top of them: colors, the fit rule and standard output.
#include "console/screen.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>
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
      held_(static_cast<std::size_t>(geometry.rows.value()), 0),
      before_(static_cast<std::size_t>(geometry.rows.value()) * static_cast<std::size_t>(geometry.columns.value())),
      blank_in_(static_cast<std::size_t>(geometry.rows.value()), Cell{}.attribute),
      cells_(static_cast<std::size_t>(geometry.rows.value()) * static_cast<std::size_t>(geometry.columns.value())) {
    held_rows_.reserve(static_cast<std::size_t>(geometry.rows.value()));
}

void ScreenState::hold_row(std::size_t r) {
    if (held_[r] != 0 || row_changes_[r] > settled_at_) return;
    const auto width = static_cast<std::size_t>(geometry_.columns.value());
    std::copy_n(cells_.begin() + static_cast<std::ptrdiff_t>(r * width), width, before_.begin() + static_cast<std::ptrdiff_t>(r * width));
    held_[r] = 1;
    held_rows_.push_back(static_cast<std::uint16_t>(r));
    unsettled_ = true;
}

void ScreenState::settle() const {
    static_assert(std::has_unique_object_representations_v<Cell>, "cells are compared as bytes");
    const auto width = static_cast<std::size_t>(geometry_.columns.value());
    for (const std::uint16_t r : held_rows_) {
        if (held_[r] == 0) continue;  // stamped meanwhile by a scroll
        held_[r] = 0;
        if (std::memcmp(cells_.data() + r * width, before_.data() + r * width, width * sizeof(Cell)) != 0) row_changes_[r] = ++changes_;
    }
    held_rows_.clear();
    unsettled_ = false;
}

void ScreenState::mark_window_changed() {
    ++changes_;
    const auto window = static_cast<std::ptrdiff_t>(window_bottom_.value());
    std::fill(row_changes_.begin(), row_changes_.begin() + window, changes_);
    // Every row of the window is stamped now: what they held before says nothing any more.
    std::fill(held_.begin(), held_.begin() + window, 0);
}

void ScreenState::set_colors(std::uint8_t foreground, std::uint8_t background) {
    foreground_ = foreground;
    background_ = background;
    attribute_ = static_cast<std::uint8_t>((background % 8) * 16 + (foreground % 16) + (foreground >= 16 ? 128 : 0));
}

void ScreenState::clear() {
    begin_drawing();
    // A row already blank in this attribute stays as it is: a screen cleared and drawn again
    // for every key changes only what its drawing changes.
    const auto width = static_cast<std::size_t>(geometry_.columns.value());
    if (blank_row_.empty() || blank_row_.front() != blank()) blank_row_.assign(width, blank());
    for (std::size_t r = 0; r < blank_in_.size(); ++r) {
        if (blank_in_[r] == attribute_) continue;
        hold_row(r);
        // Copied whole from a row of blanks: one block copy instead of a loop over cells.
        std::memcpy(cells_.data() + r * width, blank_row_.data(), width * sizeof(Cell));
        blank_in_[r] = attribute_;
        if (held_[r] == 0) row_changes_[r] = changes_ + 1;
    }
    ++changes_;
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
    const auto r = static_cast<std::size_t>(last.value() - 1);
    hold_row(r);
    Cell* row = &cells_[index(last, Column{1})];
    std::fill(row, row + columns, blank());
    mark_changed(last);
    if (!shown) {
        blank_in_[r] = attribute_;
        return;
    }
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
