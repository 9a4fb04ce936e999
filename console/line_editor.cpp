// The line editor: one line of text read from the keyboard and shown at the cursor while it
// is typed, with insert and overwrite typing, cursor and word keys and erasing.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"

namespace console {

namespace {

constexpr std::size_t kLongestText = 255;
// Characters typed ahead are placed together, with one redraw, so that a fast typist or a
// pasted line does not wait for the screen after every character. More than this at once
// and the line would lag behind visibly.
constexpr std::size_t kLongestRun = 16;
constexpr std::size_t kTabStop = 8;

enum class Action : std::uint8_t {
    Type,          // an ordinary character: goes into the text
    Enter,
    LineFeed,      // from a byte stream: ends the line, unless nothing has been typed yet
    Backspace,
    Delete,
    Left,
    Right,
    Home,
    End,
    WordLeft,
    WordRight,
    DeleteToEnd,
    DeleteAll,
    ToggleInsert,
    Tab,
    ToggleLabels,
    InsertOff,     // Ctrl+Enter: nothing but leaving insert mode
    Break,
    Beep,
    Silent,        // keys that mean nothing here and say nothing either
};

// The control characters, as Ctrl with a letter (or a bracket) gives them. Most stand for
// an editing key, so that a keyboard without those keys, or a byte stream, can still edit.
Action control_action(std::uint8_t code, bool from_terminal) {
    switch (code) {
        case 1: case 4: case 15: case 16: case 17: case 19:
        case 22: case 23: case 24: case 25: case 26:
            return Action::Type;  // no meaning of their own: they are text, shown as glyphs
        case 2: return Action::WordLeft;
        case 3: return Action::Break;
        case 5: return Action::DeleteToEnd;
        case 6: return Action::WordRight;
        case 8: return Action::Backspace;
        case 9: return Action::Tab;
        // On a keyboard this is Ctrl+Enter. In a byte stream it is the line end of text files
        // that end their lines with a line feed alone.
        case 10: return from_terminal ? Action::InsertOff : Action::LineFeed;
        case 11: return Action::Home;
        case 13: return Action::Enter;
        case 14: return Action::End;
        case 18: return Action::ToggleInsert;
        case 20: return Action::ToggleLabels;
        case 21: case 27: return Action::DeleteAll;
        case 28: return Action::Right;
        case 29: return Action::Left;
        default: return Action::Beep;  // NUL (Ctrl+2), Ctrl+G, Ctrl+L, Ctrl+^, Ctrl+_
    }
}

// A key with no use here beeps when it is a key of its own (one that gives NUL at a question:
// Up, a function key with Shift, Alt with a letter) and is silent when it gives nothing at all
// (Ctrl+Up, Alt+Backspace), so that both readers agree on what a key is.
Action unused_key(const Key& key) { return keystroke_character(key) ? Action::Beep : Action::Silent; }

Action character_action(const Key& key, bool from_terminal) {
    const bool shift_tab = key.shift && key.code == 9;
    if (key.alt || key.ctrl || shift_tab) return unused_key(key);
    if (key.code >= 32) return Action::Type;
    return control_action(key.code, from_terminal);
}

Action named_key_action(const Key& key) {
    if (key.name == KeyName::Break) return Action::Break;
    if (!key.ctrl && !key.alt) {
        // Shift with a cursor key is the key itself.
        switch (key.name) {
            case KeyName::Left: return Action::Left;
            case KeyName::Right: return Action::Right;
            case KeyName::Home: return Action::Home;
            case KeyName::End: return Action::End;
            case KeyName::Insert: return Action::ToggleInsert;
            case KeyName::Delete: return Action::Delete;
            default: break;
        }
        if (key.name >= KeyName::F1 && key.name <= KeyName::F12 && !key.shift) return Action::Silent;
    }
    if (key.ctrl && !key.alt) {
        switch (key.name) {
            case KeyName::Left: return Action::WordLeft;
            case KeyName::Right: return Action::WordRight;
            case KeyName::End: return Action::DeleteToEnd;
            default: break;
        }
    }
    return unused_key(key);
}

Action action_of(const Key& key, bool from_terminal) {
    return key.name == KeyName::Character ? character_action(key, from_terminal) : named_key_action(key);
}

// The cursor and word keys leave insert mode, so that typing after them overwrites again.
bool leaves_insert_mode(Action action) {
    switch (action) {
        case Action::Left: case Action::Right: case Action::Home: case Action::End:
        case Action::WordLeft: case Action::WordRight: case Action::DeleteToEnd: case Action::DeleteAll:
        case Action::InsertOff:
            return true;
        default:
            return false;
    }
}

}  // namespace

// One edit of one line. Where the text starts on the screen is never stored: the screen
// cursor is moved from where it stands, cell by cell, so that a text carried up by the print
// window's scrolling stays editable.
class LineEditor {
public:
    explicit LineEditor(Console& console) : console_(console) {}

    std::string run() {
        come_to_rest();
        for (;;) {
            const Key key = next_key();
            const Action action = action_of(key, console_.input_is_terminal());
            if (action == Action::LineFeed && !typed_) continue;  // the line feed of a CR LF pair
            typed_ = true;
            if (action == Action::Type) {
                type_run(key);
                continue;
            }
            if (leaves_insert_mode(action)) insert_mode_ = false;
            if (action == Action::Enter || action == Action::LineFeed) break;
            act(action);
        }
        return text_;  // the cursor was hidden when the key came
    }

private:
    // A key held back while a run was gathered comes first; otherwise the cursor is shown
    // for the wait, and only for the wait.
    Key next_key() {
        if (held_) {
            const Key key = *held_;
            held_.reset();
            return key;
        }
        console_.show_cursor(insert_mode_ ? CursorShape::HalfBlock : CursorShape::Underline);
        const Key key = console_.wait_key();
        console_.hide_cursor();
        return key;
    }

    void type_run(const Key& first) {
        char run[kLongestRun];
        std::size_t length = 0;
        run[length++] = static_cast<char>(first.code);
        while (length < kLongestRun) {
            const std::optional<Key> more = console_.poll_key();
            if (!more) break;
            if (action_of(*more, console_.input_is_terminal()) != Action::Type) {
                held_ = more;
                break;
            }
            run[length++] = static_cast<char>(more->code);
        }
        place(std::string_view(run, length));
    }

    void act(Action action) {
        switch (action) {
            case Action::Backspace:
                if (text_.empty()) return;
                // At the start there is nothing before the cursor: the character under it goes.
                if (index_ > 0) --index_;
                erase(index_, 1);
                return;
            case Action::Delete:
                if (index_ < text_.size()) erase(index_, 1);
                return;
            case Action::Left:
                if (index_ > 0) move_to(--index_);
                return;
            case Action::Right:
                if (index_ < text_.size()) {
                    move_to(++index_);
                } else {
                    place(" ");
                }
                return;
            case Action::Home:
                index_ = 0;
                move_to(index_);
                return;
            case Action::End:
                index_ = text_.size();
                move_to(index_);
                return;
            case Action::WordLeft:
                while (index_ > 0 && !is_ascii_letter_or_digit(byte_at(index_ - 1))) --index_;
                while (index_ > 0 && is_ascii_letter_or_digit(byte_at(index_ - 1))) --index_;
                move_to(index_);
                return;
            case Action::WordRight:
                while (index_ < text_.size() && is_ascii_letter_or_digit(byte_at(index_))) ++index_;
                while (index_ < text_.size() && !is_ascii_letter_or_digit(byte_at(index_))) ++index_;
                move_to(index_);
                return;
            case Action::DeleteToEnd:
                erase(index_, text_.size() - index_);
                return;
            case Action::DeleteAll:
                index_ = 0;
                erase(0, text_.size());
                return;
            case Action::ToggleInsert:
                insert_mode_ = !insert_mode_;
                return;
            case Action::Tab:
                // Tab stops count from the start of the text, not from the screen's edge.
                place(std::string(kTabStop - index_ % kTabStop, ' '));
                return;
            case Action::ToggleLabels:
                console_.set_key_labels(!console_.screen().key_labels_shown());
                return;
            case Action::Break:
                // The line is left as End leaves it, so "*Break*" follows the text.
                insert_mode_ = false;
                index_ = text_.size();
                move_to(index_);
                console_.break_stop();
            case Action::Beep:
                console_.beep();
                return;
            case Action::Type: case Action::Enter: case Action::LineFeed: case Action::InsertOff:
            case Action::Silent:
                return;
        }
    }

    std::uint8_t byte_at(std::size_t position) const { return static_cast<std::uint8_t>(text_[position]); }

    // Characters go in at the cursor, all of them or, when the line would grow too long,
    // none of them.
    void place(std::string_view characters) {
        const std::size_t old_length = text_.size();
        const std::size_t new_length =
            insert_mode_ ? old_length + characters.size() : std::max(old_length, index_ + characters.size());
        if (new_length > kLongestText) {
            console_.beep();
            return;
        }
        if (index_ == old_length) {
            // The usual typing, at the end of the text, most often one character.
            if (characters.size() == 1) {
                text_.push_back(characters.front());
            } else {
                text_.append(characters);
            }
        } else if (insert_mode_) {
            text_.insert(index_, characters);
        } else {
            text_.replace(index_, std::min(characters.size(), old_length - index_), characters);
        }
        const std::size_t from = index_;
        index_ += characters.size();
        redraw(from, old_length);
    }

    void erase(std::size_t from, std::size_t count) {
        const std::size_t old_length = text_.size();
        text_.erase(from, count);
        redraw(from, old_length);
    }

    // The text from the first changed position on is written again, then blanks over what
    // a shorter text no longer covers, then the cursor goes back to its index.
    void redraw(std::size_t from, std::size_t old_length) {
        move_to(from);
        if (from < text_.size()) console_.write_chars(std::string_view(text_).substr(from));
        if (text_.size() < old_length) console_.write_blanks(old_length - text_.size());
        shown_at_ = std::max(text_.size(), old_length);
        move_to(index_);
    }

    void move_to(std::size_t position) {
        if (shown_at_ > position) {
            console_.cursor_back(shown_at_ - position);
        } else if (shown_at_ < position) {
            console_.cursor_forward(position - shown_at_);
        }
        shown_at_ = position;
        come_to_rest();
    }

    // A cursor beyond the right edge stands on no cell; it goes on to the next row at once,
    // and where the text ends there, that cell is cleared so that the cursor shows on a blank.
    void come_to_rest() {
        if (!console_.screen().beyond_right_edge()) return;
        console_.new_line();
        if (shown_at_ == text_.size()) {
            console_.write_char(' ');
            console_.cursor_left();
        }
    }

    Console& console_;
    std::string text_;
    std::size_t index_ = 0;     // the cursor's place in the text
    std::size_t shown_at_ = 0;  // the place in the text the screen cursor stands on
    bool insert_mode_ = false;
    bool typed_ = false;        // a key other than a skipped line feed has been taken
    std::optional<Key> held_;   // a key met while gathering a run, acted on after it
};

std::string Console::edit_line() { return LineEditor(*this).run(); }

}  // namespace console
