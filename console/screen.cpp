// The screen half of the console: writing, line ends, scrolling and the fit rule.
#include <algorithm>
#include <string>

#include "console/console.h"

namespace console {

namespace {

// Codes outside the accepted ranges keep their low bits, as a PC attribute byte would:
// foreground modulo 32, background modulo 16, reading the code as a 16-bit two's complement
// number. So -1 is 31 (blinking white) as a foreground and 15 as a background.
std::uint8_t low_bits(int code, int modulus) {
    auto bits = static_cast<std::uint16_t>(code);
    return static_cast<std::uint8_t>(bits % modulus);
}

// Characters that still fit on the row from this column on; none beyond the right edge.
std::size_t room_from(std::uint8_t column, std::uint8_t columns) {
    return column > columns ? 0 : static_cast<std::size_t>(columns - (column - 1));
}

}  // namespace

void Console::clear_screen() {
    used_ = true;
    screen_.cursor_visible = false;
    std::fill(screen_.cells.begin(), screen_.cells.end(), Cell{' ', screen_.attribute});
    if (screen_.key_labels_shown) set_key_labels(true);
    screen_.cursor_row = 1;
    screen_.cursor_column = 1;
}

void Console::set_colors(int foreground, int background) {
    screen_.foreground = low_bits(foreground, 32);
    screen_.background = low_bits(background, 16);
    screen_.attribute = static_cast<std::uint8_t>((screen_.background % 8) * 16 + (screen_.foreground % 16) +
                                                  (screen_.foreground >= 16 ? 128 : 0));
}

void Console::scroll_window() {
    const auto width = static_cast<std::size_t>(screen_.columns);
    auto window_end = screen_.cells.begin() + static_cast<std::ptrdiff_t>(width * screen_.window_bottom);
    std::move(screen_.cells.begin() + static_cast<std::ptrdiff_t>(width), window_end, screen_.cells.begin());
    std::fill(window_end - static_cast<std::ptrdiff_t>(width), window_end, Cell{' ', screen_.attribute});
    ++screen_.scroll_count;
}

void Console::new_line() {
    used_ = true;
    screen_.cursor_visible = false;
    screen_.cursor_column = 1;
    if (screen_.cursor_row < screen_.window_bottom) {
        ++screen_.cursor_row;
    } else {
        screen_.cursor_row = screen_.window_bottom;
        scroll_window();
    }
}

void Console::write_char(std::uint8_t code) {
    used_ = true;
    screen_.cursor_visible = false;
    if (screen_.cursor_column > screen_.columns) new_line();
    screen_.at(screen_.cursor_row, screen_.cursor_column) = Cell{code, screen_.attribute};
    ++screen_.cursor_column;
}

void Console::place_item(std::size_t length) {
    if (!output_is_terminal_) {
        // The stream column takes the place of the cursor; nothing is split at the edge.
        if (length > room_from(screen_.stream_column, screen_.columns) && screen_.stream_column > 1) stream_line_end();
        return;
    }
    if (length > room_from(screen_.cursor_column, screen_.columns) && screen_.cursor_column > 1) new_line();
}

void Console::stream_line_end() {
    device_.write_output("\r\n");
    screen_.stream_column = 1;
}

void Console::emit_item(std::string_view text) {
    place_item(text.size());
    if (!output_is_terminal_) {
        device_.write_output(text);
        screen_.stream_column = static_cast<std::uint8_t>(std::min<std::size_t>(255, screen_.stream_column + text.size()));
        return;
    }
    // A text that fits in the rest of the row goes into the cells in one step.
    if (!text.empty() && text.size() <= room_from(screen_.cursor_column, screen_.columns)) {
        used_ = true;
        screen_.cursor_visible = false;
        Cell* row = &screen_.at(screen_.cursor_row, screen_.cursor_column);
        for (std::size_t i = 0; i < text.size(); ++i) row[i] = Cell{static_cast<std::uint8_t>(text[i]), screen_.attribute};
        screen_.cursor_column = static_cast<std::uint8_t>(screen_.cursor_column + text.size());
        return;
    }
    write_text(text);
}

void Console::write_text(std::string_view text) {
    for (char c : text) write_char(static_cast<std::uint8_t>(c));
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

void Console::set_key_labels(bool shown) {
    used_ = true;
    screen_.key_labels_shown = shown;
    const int last = screen_.rows;
    for (int column = 1; column <= screen_.columns; ++column) screen_.at(last, column) = Cell{' ', screen_.attribute};
    if (!shown) return;
    // One label of 8 cells for every 8 columns; no key has a text of its own, so each shows
    // only its number.
    for (int label = 0; label * 8 < screen_.columns; ++label) {
        const std::string number = std::to_string(label + 1);
        for (std::size_t i = 0; i < number.size() && label * 8 + static_cast<int>(i) < screen_.columns; ++i)
            screen_.at(last, label * 8 + 1 + static_cast<int>(i)).code = static_cast<std::uint8_t>(number[i]);
    }
}

void Console::put_number(Real value) { emit_item(format_real(value) + " "); }

void Console::put_number_line(Real value) {
    put_number(value);
    item_line_end();
}

}  // namespace console
