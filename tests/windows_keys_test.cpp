// The key events of a Windows console as keystrokes: one table of what each keyboard sends.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "terminal/windows/console_keys.h"

namespace {

using console::Key;
using console::KeyName;
using terminal::windows::ConsoleKeyEvent;
using terminal::windows::key_of_event;
namespace vk = terminal::windows::vk;
using terminal::windows::kLeftAlt;
using terminal::windows::kLeftCtrl;
using terminal::windows::kRightAlt;
using terminal::windows::kRightCtrl;
using terminal::windows::kShift;

constexpr std::uint32_t kEnhanced = 0x0100;

Key with(Key key, bool shift, bool ctrl, bool alt) {
    key.shift = shift;
    key.ctrl = ctrl;
    key.alt = alt;
    return key;
}

struct Case {
    std::string name;
    ConsoleKeyEvent event;
    std::optional<Key> key;
};

class KeyOfEvent : public ::testing::TestWithParam<Case> {};

TEST_P(KeyOfEvent, GivesTheKeystroke) {
    const Case& c = GetParam();
    EXPECT_EQ(key_of_event(c.event), c.key);
}

const Case kCases[] = {
    {"Letter", {true, 'A', u'a', 0}, Key::character('a')},
    {"ShiftedLetter", {true, 'A', u'A', kShift}, Key::character('A')},
    {"Digit", {true, '1', u'1', 0}, Key::character('1')},
    {"KeyUpIsNoKeystroke", {false, 'A', u'a', 0}, std::nullopt},
    {"Enter", {true, vk::kReturn, u'\r', 0}, Key::character(13)},
    {"CtrlEnterIsLineFeed", {true, vk::kReturn, u'\n', kLeftCtrl}, Key::character(10)},
    {"EscWithItsCharacter", {true, vk::kEscape, 0x1B, 0}, Key::character(27)},
    {"EscWithoutACharacter", {true, vk::kEscape, 0, 0}, Key::character(27)},
    {"BackspaceWithItsCharacter", {true, vk::kBack, 8, 0}, Key::character(8)},
    {"BackspaceWithoutACharacter", {true, vk::kBack, 0, 0}, Key::character(8)},
    {"CtrlBackspace", {true, vk::kBack, 0x7F, kLeftCtrl}, Key::character(127)},
    {"Tab", {true, vk::kTab, u'\t', 0}, Key::character(9)},
    {"ShiftTab", {true, vk::kTab, u'\t', kShift}, with(Key::character(9), true, false, false)},
    {"CtrlTabWithoutACharacter", {true, vk::kTab, 0, kLeftCtrl}, with(Key::character(9), false, true, false)},
    {"CtrlC", {true, 'C', 0x03, kLeftCtrl}, Key::character(3)},
    {"CtrlCWithoutACharacter", {true, 'C', 0, kRightCtrl}, Key::character(3)},
    {"CtrlT", {true, 'T', 0x14, kLeftCtrl}, Key::character(20)},
    {"CtrlBreak", {true, vk::kCancel, 0x03, kLeftCtrl | kEnhanced}, Key::named(KeyName::Break)},
    {"CtrlPrintScreen", {true, vk::kSnapshot, 0, kLeftCtrl | kEnhanced}, Key::named(KeyName::PrintScreen)},
    {"Left", {true, vk::kLeft, 0, kEnhanced}, Key::named(KeyName::Left)},
    {"KeypadLeftWithNumLockOff", {true, vk::kLeft, 0, 0}, Key::named(KeyName::Left)},
    {"CtrlLeft", {true, vk::kLeft, 0, kLeftCtrl | kEnhanced}, Key::named(KeyName::Left, false, true)},
    {"ShiftEnd", {true, vk::kEnd, 0, kShift | kEnhanced}, Key::named(KeyName::End, true)},
    {"AltHome", {true, vk::kHome, 0, kLeftAlt | kEnhanced}, Key::named(KeyName::Home, false, false, true)},
    {"Insert", {true, vk::kInsert, 0, kEnhanced}, Key::named(KeyName::Insert)},
    {"Delete", {true, vk::kDelete, 0, kEnhanced}, Key::named(KeyName::Delete)},
    {"PageDown", {true, vk::kNext, 0, kEnhanced}, Key::named(KeyName::PageDown)},
    {"F1", {true, vk::kF1, 0, 0}, Key::named(KeyName::F1)},
    {"F12", {true, vk::kF12, 0, 0}, Key::named(KeyName::F12)},
    {"AltLetter", {true, 'X', u'x', kLeftAlt}, with(Key::character('x'), false, false, true)},
    // AltGr is the right Alt, reported together with the left Ctrl: its character alone.
    {"AltGrAt", {true, 'Q', u'@', kRightAlt | kLeftCtrl}, Key::character('@')},
    {"AltGrEuroSignIsNotInTheCodePage", {true, 'E', u'\u20AC', kRightAlt | kLeftCtrl}, std::nullopt},
    {"AltGrBrace", {true, '7', u'{', kRightAlt | kLeftCtrl}, Key::character('{')},
    // A dead key gives no character; the letter after it comes composed.
    {"DeadKeyAlone", {true, 0xDE, 0, 0}, std::nullopt},
    {"ComposedEAcute", {true, 'E', u'\u00E9', 0}, Key::character(130)},
    {"ComposedCircumflexA", {true, 'A', u'\u00E2', 0}, Key::character(131)},
    {"ShiftAlone", {true, vk::kShift, 0, kShift}, std::nullopt},
    {"CtrlAlone", {true, vk::kControl, 0, kLeftCtrl}, std::nullopt},
    {"AltAlone", {true, vk::kMenu, 0, kLeftAlt}, std::nullopt},
    // Alt and a number on the keypad: the character comes with the release of Alt.
    {"AltKeypadNumberOnRelease", {false, vk::kMenu, u'\u00E9', 0}, Key::character(130)},
    {"GlyphOfAControlCodeIsDropped", {true, 0, u'\u00B6', 0}, std::nullopt},
    {"LineDrawing", {true, 0, u'\u2554', 0}, Key::character(201)},
    // The house is code 127's glyph, and code 127 is a character to type, as on a terminal.
    {"HouseIsCode127", {true, 0, u'\u2302', 0}, Key::character(127)},
    {"CharacterOutsideTheCodePage", {true, 0, u'\u4E2D', 0}, std::nullopt},
    {"LoneSurrogateIsDropped", {true, 0, u'\xD83D', 0}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, KeyOfEvent, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
