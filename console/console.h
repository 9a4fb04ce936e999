// The text console: the one object through which the color guide draws its screens,
// reads keys and numbers, and ends the program.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/device.h"
#include "console/keyboard.h"
#include "console/real_number.h"
#include "console/screen.h"

namespace console {

class Console {
public:
    explicit Console(Device& device);

    // --- lifecycle (keyboard.cpp) ---
    // Everything between the start of the process and the guide's first statement.
    // Throws ProgramEnded after "Out of memory" when the text memory cannot be had.
    void start_console();
    // Ends the program: throws ProgramEnded, which the program's entry turns into exit status 0.
    [[noreturn]] void end_program();
    // The interrupt key inside the line editor.
    [[noreturn]] void break_stop();
    // Memory ran out during the run: the reserve taken at start is given back, "Out of memory"
    // is written as plain text, and the program ends as every end does.
    [[noreturn]] void end_out_of_memory();

    // --- keystrokes (keyboard.cpp) ---
    // Waits for one keystroke and returns it as a text of one character, without echo.
    std::string read_key();

    // --- screen output (screen.cpp) ---
    void clear_screen();
    // Codes outside the accepted ranges keep their low bits, as a PC attribute byte would:
    // foreground modulo 32, background modulo 16, reading the code as a 16-bit two's
    // complement number. So -1 is 31 (blinking white) as a foreground and 15 as a background.
    void set_colors(int foreground, int background) {
        screen_.set_colors(static_cast<std::uint8_t>(static_cast<std::uint16_t>(foreground) % 32),
                           static_cast<std::uint8_t>(static_cast<std::uint16_t>(background) % 16));
    }
    // The screens' texts: what they draw for every key goes this short way.
    void put_text(std::string_view text) {
        if (output_is_terminal_) {
            place_on_screen(text);
        } else {
            emit_item(text);
        }
    }
    void put_line(std::string_view text) {
        if (output_is_terminal_) {
            place_on_screen(text);
            screen_.line_end();
        } else {
            emit_item(text);
            stream_line_end();
        }
    }
    void write_char(std::uint8_t code);
    void new_line();
    void place_item(std::size_t length);
    void set_key_labels(bool shown);

    // --- numbers (real_number.cpp, number_input.cpp) ---
    void put_number(Real value);
    void put_number_line(Real value);
    Real ask_number(std::string_view prompt);

    // --- the line editor (line_editor.cpp) ---
    std::string edit_line();

    // --- for the line editor ---
    // The next keystroke (a byte in stream mode). The display is brought up to date first
    // when none is waiting (a key typed ahead is taken without a frame, which the next wait
    // draws); the program ends when the input is gone. Inline, like the look that follows,
    // as both are asked for every typed key.
    Key wait_key() {
        const KeyRead got = device_.next_key(screen_);
        if (got.status == ReadStatus::Got) [[likely]] return got.key;
        end_program();
    }
    // A keystroke that is already waiting, if any.
    std::optional<Key> poll_key() {
        const KeyRead got = device_.read(false);
        if (got.status == ReadStatus::Got) return got.key;
        return std::nullopt;
    }
    void beep() { device_.beep(); }
    // The cursor steps over the echoed text; it is shown only while a key is awaited.
    void cursor_left() { screen_.cursor_left(); }
    void cursor_right() { screen_.cursor_right(); }
    void cursor_back(std::size_t steps) { screen_.cursor_back(steps); }
    void cursor_forward(std::size_t steps) { screen_.cursor_forward(steps); }
    // The echo: characters as write_char writes them, in one step for each row they reach.
    void write_chars(std::string_view text) { screen_.write_text(text); }
    void write_blanks(std::size_t count) { screen_.write_repeated(' ', count); }
    void show_cursor(CursorShape shape) { screen_.show_cursor(shape); }
    void hide_cursor() { screen_.hide_cursor(); }

    // --- for the line editor and the tests ---
    const ScreenState& screen() const { return screen_; }
    bool input_is_terminal() const { return input_is_terminal_; }
    bool ended_by_break() const { return ended_by_break_; }

private:
    // Plain text written at the end (after a break, or when memory ran out): on the display it
    // keeps the colors of the cells it lands in; otherwise it goes to standard output.
    void write_plain(std::string_view text);
    void stream_line_end();
    // Writes an item where the items go: the screen, or standard output when it is not the
    // display; and the line end that follows an item there.
    void emit_item(std::string_view text);
    void item_line_end();
    // The fit rule on the screen, then the text.
    void place_on_screen(std::string_view text) {
        const Column column = screen_.cursor().column;
        if (column > Column{1} && text.size() > screen_.room_from(column)) screen_.line_end();
        if (!text.empty()) screen_.write_text(text);
    }

    Device& device_;
    ScreenState screen_;
    bool input_is_terminal_ = false;
    bool output_is_terminal_ = false;
    bool screen_shown_ = true;  // some display shows the cells
    bool ended_by_break_ = false;
    bool started_ = false;
    std::unique_ptr<char[]> text_memory_;
};

}  // namespace console
