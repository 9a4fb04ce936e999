// Single keystrokes and the program's lifecycle: start, the three ends, the break.
#include <algorithm>
#include <new>

#include "console/console.h"

namespace console {

namespace {

// The memory for texts is obtained before the first screen: a machine without it is told so
// at once. It is then kept as a reserve, so that a run which does run out of memory later can
// give it back and still hand the terminal back at its end.
constexpr std::size_t kTextMemory = 256 * 1024;

bool is_cursor_key(KeyName name) {
    switch (name) {
        case KeyName::Up: case KeyName::Down: case KeyName::Left: case KeyName::Right:
        case KeyName::Home: case KeyName::End: case KeyName::PageUp: case KeyName::PageDown:
        case KeyName::Insert: case KeyName::Delete:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<std::uint8_t> keystroke_character(const Key& key) {
    constexpr std::uint8_t none = 0;
    if (key.name == KeyName::Character) {
        if (key.alt) {
            // Alt with a letter, a digit of the main row, - or = has a code of its own on a PC
            // keyboard and gives NUL; Alt with anything else gives nothing at all.
            const bool has_code = is_ascii_letter_or_digit(key.code) || key.code == '-' || key.code == '=';
            if (has_code && !key.ctrl) return none;
            return std::nullopt;
        }
        if (key.ctrl) return std::nullopt;  // Ctrl+Tab and other combinations without a character
        if (key.shift && key.code == 9) return none;  // Shift+Tab
        return key.code;
    }
    if (key.name >= KeyName::F1 && key.name <= KeyName::F12) return none;
    if (key.name == KeyName::Break || key.name == KeyName::PrintScreen) return none;
    if (is_cursor_key(key.name)) {
        if (key.alt) return std::nullopt;
        if (key.ctrl) {
            switch (key.name) {
                case KeyName::Left: case KeyName::Right: case KeyName::Home: case KeyName::End:
                case KeyName::PageUp: case KeyName::PageDown:
                    return none;
                default:
                    return std::nullopt;  // Ctrl with Up, Down, Insert or Delete
            }
        }
        return none;
    }
    return std::nullopt;
}

Console::Console(Device& device) : device_(device) {}

void Console::start_console() {
    screen_ = ScreenState(device_.geometry());

    text_memory_.reset(new (std::nothrow) char[kTextMemory]);
    if (!text_memory_) {
        device_.write_output("\r\nOut of memory");
        throw ProgramEnded{};
    }

    input_is_terminal_ = device_.input_is_terminal();
    output_is_terminal_ = device_.output_is_terminal();
    screen_shown_ = device_.shows_screen();
    device_.start();
    started_ = true;
}

std::string Console::read_key() {
    if (!input_is_terminal_) return std::string(1, static_cast<char>(wait_key().code));
    for (;;) {
        if (const auto character = keystroke_character(wait_key())) return std::string(1, static_cast<char>(*character));
    }
}

void Console::write_plain(std::string_view text) {
    if (!output_is_terminal_) {
        device_.write_output(text);
        return;
    }
    for (char c : text) screen_.write_plain_char(static_cast<std::uint8_t>(c));
}

void Console::end_program() {
    if (ended_by_break_ && input_is_terminal_ && output_is_terminal_) {
        // The prompt stays inside the print window: a terminal of 24 rows does not show the
        // last row.
        item_line_end();
        write_plain("Hit any key to return to system");
        device_.present(screen_);
        device_.pause_briefly();
        device_.discard_typeahead();
        // Any keystroke ends the wait, also one that gives no character.
        if (device_.read(true).status == ReadStatus::Got) item_line_end();
    }
    if (started_) {
        const bool used = screen_.used();
        if (used) {
            set_key_labels(false);
            screen_.show_cursor(CursorShape::Underline);
        }
        device_.finish(screen_, used);
        started_ = false;
    }
    throw ProgramEnded{};
}

void Console::end_out_of_memory() {
    text_memory_.reset();
    item_line_end();
    write_plain("Out of memory");
    end_program();
}

void Console::break_stop() {
    device_.discard_typeahead();
    ended_by_break_ = true;
    write_plain("*Break*");
    end_program();
}

}  // namespace console
