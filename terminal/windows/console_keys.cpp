// The key events of a Windows console turned into keystrokes.
#include "terminal/windows/console_keys.h"

#include "terminal/cp437.h"

namespace terminal::windows {

namespace {

using console::Key;
using console::KeyName;

std::optional<KeyName> named_key(std::uint16_t virtual_key) {
    switch (virtual_key) {
    case vk::kUp: return KeyName::Up;
    case vk::kDown: return KeyName::Down;
    case vk::kLeft: return KeyName::Left;
    case vk::kRight: return KeyName::Right;
    case vk::kHome: return KeyName::Home;
    case vk::kEnd: return KeyName::End;
    case vk::kPrior: return KeyName::PageUp;
    case vk::kNext: return KeyName::PageDown;
    case vk::kInsert: return KeyName::Insert;
    case vk::kDelete: return KeyName::Delete;
    case vk::kCancel: return KeyName::Break;
    case vk::kSnapshot: return KeyName::PrintScreen;
    default: break;
    }
    if (virtual_key >= vk::kF1 && virtual_key <= vk::kF12)
        return static_cast<KeyName>(static_cast<int>(KeyName::F1) + (virtual_key - vk::kF1));
    return std::nullopt;
}

// The code of a character the console gave: ASCII as it is (its controls are keys), anything
// else as a character typed on any terminal.
std::optional<std::uint8_t> code_of_character(char16_t character) {
    if (character < 0x80) return static_cast<std::uint8_t>(character);
    return typed_glyph_code(character);
}

}  // namespace

std::optional<console::Key> key_of_event(const ConsoleKeyEvent& event) {
    const bool shift = (event.control_keys & kShift) != 0;
    const bool ctrl = (event.control_keys & (kLeftCtrl | kRightCtrl)) != 0;
    const bool alt = (event.control_keys & (kLeftAlt | kRightAlt)) != 0;
    if (!event.key_down) {
        // A character typed as Alt and its number on the keypad comes with the release of Alt.
        if (event.virtual_key == vk::kMenu && event.character != 0) {
            if (const auto code = code_of_character(event.character)) return Key::character(*code);
        }
        return std::nullopt;
    }
    if (const auto name = named_key(event.virtual_key)) {
        // Break and PrintScreen come only with Ctrl, which is their key, not a modifier.
        if (*name == KeyName::Break || *name == KeyName::PrintScreen) return Key::named(*name);
        return Key::named(*name, shift, ctrl, alt);
    }
    switch (event.virtual_key) {
    case vk::kTab: {
        Key tab = Key::character(9);
        tab.shift = shift;
        tab.ctrl = ctrl;
        tab.alt = alt && !ctrl;
        return tab;
    }
    case vk::kBack:
        // As a terminal that erases with DEL sends it: Backspace 8, Ctrl+Backspace 127.
        return Key::character(ctrl ? 127 : 8);
    case vk::kEscape: return Key::character(27);
    case vk::kReturn: return Key::character(ctrl ? 10 : 13);
    case vk::kShift:
    case vk::kControl:
    case vk::kMenu: return std::nullopt;
    default: break;
    }
    if (event.character == 0) {
        // Ctrl with a letter where the layout gives no control code for it; anything else
        // without a character (a dead key waiting for its letter, a lock key) is no keystroke.
        if (ctrl && !alt && event.virtual_key >= 'A' && event.virtual_key <= 'Z')
            return Key::character(static_cast<std::uint8_t>(event.virtual_key - 'A' + 1));
        return std::nullopt;
    }
    const auto code = code_of_character(event.character);
    if (!code) return std::nullopt;
    Key key = Key::character(*code);
    // Both Alt and Ctrl with a character: AltGr, or Ctrl+Alt, which types the same.
    key.alt = alt && !ctrl;
    return key;
}

}  // namespace terminal::windows
