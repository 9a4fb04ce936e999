// Keystrokes from the key events of a Windows console (ReadConsoleInputW), as the console
// below this floor defines them. Pure: the event's fields in, a key or nothing out, so that
// every keyboard's case is a row of a table test on any system.
#pragma once

#include <cstdint>
#include <optional>

#include "console/keyboard.h"

namespace terminal::windows {

// The fields of a KEY_EVENT_RECORD that decide the key, with the console's own values.
struct ConsoleKeyEvent {
    bool key_down = true;
    std::uint16_t virtual_key = 0;  // VK_*
    char16_t character = 0;         // uChar.UnicodeChar: 0 where the key gives none
    std::uint32_t control_keys = 0; // dwControlKeyState
};

// dwControlKeyState's bits, as the console sets them.
inline constexpr std::uint32_t kRightAlt = 0x0001;
inline constexpr std::uint32_t kLeftAlt = 0x0002;
inline constexpr std::uint32_t kRightCtrl = 0x0004;
inline constexpr std::uint32_t kLeftCtrl = 0x0008;
inline constexpr std::uint32_t kShift = 0x0010;

// The virtual keys that are named here, with the console's values.
namespace vk {
inline constexpr std::uint16_t kBack = 0x08, kTab = 0x09, kReturn = 0x0D, kCancel = 0x03;
inline constexpr std::uint16_t kShift = 0x10, kControl = 0x11, kMenu = 0x12, kEscape = 0x1B;
inline constexpr std::uint16_t kPrior = 0x21, kNext = 0x22, kEnd = 0x23, kHome = 0x24;
inline constexpr std::uint16_t kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28;
inline constexpr std::uint16_t kSnapshot = 0x2C, kInsert = 0x2D, kDelete = 0x2E;
inline constexpr std::uint16_t kF1 = 0x70, kF12 = 0x7B;
}  // namespace vk

// The keystroke of one key event, or nothing for an event that is no keystroke: a release, a
// modifier or a dead key alone, a character the code page lacks. A character held with Alt
// keeps its character and sets `alt`; AltGr (the right Alt, which the console reports with
// the left Ctrl) gives its character alone.
std::optional<console::Key> key_of_event(const ConsoleKeyEvent& event);

}  // namespace terminal::windows
