// Keystrokes as the console sees them, and the end of the program.
#pragma once

#include <cstdint>
#include <optional>

namespace console {

// The keys that produce no character of their own.
enum class KeyName : std::uint8_t {
    Character,  // `code` holds the character, control codes included
    Up, Down, Left, Right, Home, End, PageUp, PageDown, Insert, Delete,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Break,        // Ctrl+Break, where a keyboard can send it
    PrintScreen,  // Ctrl+PrtSc, where a keyboard can send it
};

// One keystroke. A character key held with Alt (Esc prefix) keeps its character and sets `alt`;
// Shift+Tab is the character 9 with `shift`; Ctrl+Tab the character 9 with `ctrl`.
struct Key {
    KeyName name = KeyName::Character;
    std::uint8_t code = 0;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    friend bool operator==(const Key&, const Key&) = default;

    static constexpr Key character(std::uint8_t c) { return Key{KeyName::Character, c}; }
    static constexpr Key named(KeyName n, bool shift = false, bool ctrl = false, bool alt = false) {
        return Key{n, 0, shift, ctrl, alt};
    }
};

// The single character a keystroke gives to read_key, or nothing when the keystroke is dropped.
// Every key that produces no character gives NUL.
std::optional<std::uint8_t> keystroke_character(const Key& key);

// An ASCII letter or digit: what a word is made of for the line editor, and the keys whose
// Alt combinations stand for no character.
constexpr bool is_ascii_letter_or_digit(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Thrown by end_program to unwind to the program's entry, which then exits with status 0.
struct ProgramEnded {};

}  // namespace console
