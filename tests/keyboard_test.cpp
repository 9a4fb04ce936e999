// Single keystrokes and the ends of the program.
#include <gtest/gtest.h>

#include "console/console.h"
#include "support/memory_device.h"
#include "support/screen_texts.h"

namespace {

namespace texts = testing_support::texts;

using console::Column;
using console::Console;
using console::Row;
using console::Key;
using console::KeyName;
using testing_support::ends_program;
using testing_support::MemoryDevice;
using testing_support::row_trimmed;

// Checks which character a keystroke gives and what a console leaves behind when the program ends.
// The first test calls the keystroke function alone; the others put a console on a memory device,
// type batches of keys into it, call read_key or an ending call, and compare what the device
// recorded. Ending calls run inside ends_program, so the test goes on and can look at the final
// screen or output. A dropped key is written as a negative number because 0 is itself an expected
// result.
constexpr int kDropped = -1;

// Three outcomes must stay apart: the character's own code, 0 for a key that counts but has no
// character, and no result at all. The split follows no simple rule per modifier: Ctrl+Left gives
// 0 where Ctrl+Up is dropped, and Alt+minus gives 0 where Alt+comma is dropped.
TEST(Keystrokes, EachKeyGivesOneCharacterOrNothing) {
    struct Case { const char* name; Key key; int expected; };
    const Case cases[] = {
        {"letter", Key::character('y'), 'y'},
        {"capital", Key::character('Y'), 'Y'},
        {"Enter", Key::character(13), 13},
        {"Backspace", Key::character(8), 8},
        {"Ctrl+Backspace", Key::character(127), 127},
        {"Ctrl+C does not stop", Key::character(3), 3},
        {"Ctrl+Enter", Key::character(10), 10},
        {"Esc", Key::character(27), 27},
        {"high code", Key::character(130), 130},
        {"Up", Key::named(KeyName::Up), 0},
        {"Shift+Up is Up", Key::named(KeyName::Up, true), 0},
        {"Delete", Key::named(KeyName::Delete), 0},
        {"F1", Key::named(KeyName::F1), 0},
        {"Shift+F5", Key::named(KeyName::F5, true), 0},
        {"Ctrl+F12", Key::named(KeyName::F12, false, true), 0},
        {"Alt+F2", Key::named(KeyName::F2, false, false, true), 0},
        {"Alt+letter", Key{KeyName::Character, 'a', false, false, true}, 0},
        {"Alt+digit", Key{KeyName::Character, '7', false, false, true}, 0},
        {"Alt+minus", Key{KeyName::Character, '-', false, false, true}, 0},
        {"Alt+equals", Key{KeyName::Character, '=', false, false, true}, 0},
        {"Ctrl+Left", Key::named(KeyName::Left, false, true), 0},
        {"Ctrl+PageDown", Key::named(KeyName::PageDown, false, true), 0},
        {"Ctrl+Home", Key::named(KeyName::Home, false, true), 0},
        {"Shift+Tab", Key{KeyName::Character, 9, true}, 0},
        {"Ctrl+2", Key::character(0), 0},
        {"Break", Key::named(KeyName::Break), 0},
        {"Ctrl+PrtSc", Key::named(KeyName::PrintScreen), 0},
        {"Alt+Backspace", Key{KeyName::Character, 8, false, false, true}, kDropped},
        {"Alt+Enter", Key{KeyName::Character, 13, false, false, true}, kDropped},
        {"Alt+Esc", Key{KeyName::Character, 27, false, false, true}, kDropped},
        {"Alt+comma", Key{KeyName::Character, ',', false, false, true}, kDropped},
        {"Ctrl+Up", Key::named(KeyName::Up, false, true), kDropped},
        {"Ctrl+Down", Key::named(KeyName::Down, false, true), kDropped},
        {"Alt+Left", Key::named(KeyName::Left, false, false, true), kDropped},
        {"Alt+Home", Key::named(KeyName::Home, false, false, true), kDropped},
        {"Ctrl+Insert", Key::named(KeyName::Insert, false, true), kDropped},
        {"Ctrl+Delete", Key::named(KeyName::Delete, false, true), kDropped},
        {"Ctrl+Tab", Key{KeyName::Character, 9, false, true}, kDropped},
    };
    for (const Case& c : cases) {
        const auto got = console::keystroke_character(c.key);
        // An empty result is turned into -1 before comparing, so a dropped key can't pass for one
        // that gives 0.
        EXPECT_EQ(got ? int{*got} : kDropped, c.expected) << c.name;
    }
}

// The device is declared before the console because members are built in that order and the
// console is handed the device. The screen is not cleared here: a test that wants it in use calls
// clear_screen itself, which the unused-console test relies on.
struct Fixture {
    explicit Fixture(MemoryDevice::Options options = {}) : device(options), console(device) { console.start_console(); }
    MemoryDevice device;
    Console console;
};

// Alt+Backspace is passed over inside the first read_key, which goes on to Up and returns for
// that. Three keys typed therefore take two calls.
TEST(ReadKey, DroppedKeysAreSkippedAndNoCharacterKeysGiveNul) {
    Fixture f;
    f.console.clear_screen();
    f.device.type({Key{KeyName::Character, 8, false, false, true}, Key::named(KeyName::Up), Key::character('y')});
    // A string of one NUL, built with a length: comparing with "" would ask for an empty string
    // instead.
    EXPECT_EQ(f.console.read_key(), std::string(1, '\0'));
    EXPECT_EQ(f.console.read_key(), "y");
    EXPECT_FALSE(f.console.screen().cursor_visible());
}

TEST(ReadKey, KeysTypedAheadAreKeptInOrder) {
    Fixture f;
    f.console.clear_screen();
    f.device.type("yy");
    EXPECT_EQ(f.console.read_key(), "y");
    EXPECT_EQ(f.device.keys_left(), 1u);
    EXPECT_TRUE(f.device.frames.empty());  // a key was waiting: no wait, no redraw needed
    EXPECT_EQ(f.console.read_key(), "y");
}

// Each call of type is a batch of its own, and a later batch arrives only at a wait. So "a" is
// read without a frame, while reading "b" needs one.
TEST(ReadKey, TheScreenIsShownBeforeEveryWait) {
    Fixture f;
    f.console.clear_screen();
    f.console.put_text("question");
    f.device.type("a");
    f.device.type("b");
    f.console.read_key();  // the first key was there already
    f.console.put_text("!");
    EXPECT_EQ(f.console.read_key(), "b");
    ASSERT_EQ(f.device.frames.size(), 1u);
    // The exclamation mark was written after the first key, so seeing it proves the frame was made
    // at the second read, not earlier.
    EXPECT_EQ(row_trimmed(f.device.frames[0], 1), "question!");
}

TEST(ReadKey, StreamModeReturnsEveryByteUntranslated) {
    Fixture f(MemoryDevice::Options{.input_is_terminal = false, .output_is_terminal = false});
    // The length 5 is given because the text holds a NUL, at which a plain literal would be cut to
    // "N\n".
    f.device.type(std::string("N\n\0\x1b\r", 5));
    for (char expected : std::string("N\n\0\x1b\r", 5)) EXPECT_EQ(f.console.read_key(), std::string(1, expected));
}

TEST(ReadKey, EndOfInputEndsQuietly) {
    Fixture f(MemoryDevice::Options{.input_is_terminal = false, .output_is_terminal = false});
    f.console.clear_screen();
    f.console.put_line("title");
    // Forgets what was written so far, so that the empty output below speaks for the ending alone.
    f.device.output.clear();
    EXPECT_TRUE(ends_program([&] { f.console.read_key(); }));
    EXPECT_TRUE(f.device.finished);
    EXPECT_EQ(f.device.output, "");
    EXPECT_FALSE(f.console.ended_by_break());
}

TEST(EndProgram, HandsTheScreenBack) {
    Fixture f;
    f.console.clear_screen();
    f.console.set_key_labels(true);
    f.console.set_colors(15, 0);
    f.console.put_line(texts::kReturnToDos);
    EXPECT_TRUE(ends_program([&] { f.console.end_program(); }));
    const auto& screen = f.device.final_screen;
    EXPECT_TRUE(f.device.finished_with_screen);
    EXPECT_TRUE(screen.cursor_visible());
    EXPECT_EQ(screen.cursor().row, Row{2});
    EXPECT_EQ(screen.cursor().column, Column{1});
    EXPECT_EQ(row_trimmed(screen, 1), testing_support::right_trimmed(texts::kReturnToDos));
    EXPECT_EQ(row_trimmed(screen, 25), "");
    EXPECT_EQ(screen.at(Row{25}, Column{1}).attribute, 15);
    EXPECT_FALSE(screen.key_labels_shown());
    EXPECT_EQ(f.device.output, "");
}

// Only start_console has run, so the device is finished without being given a screen to leave
// behind.
TEST(EndProgram, UnusedConsoleLeavesTheScreenAlone) {
    Fixture f;
    EXPECT_TRUE(ends_program([&] { f.console.end_program(); }));
    EXPECT_TRUE(f.device.finished);
    EXPECT_FALSE(f.device.finished_with_screen);
}

TEST(BreakStop, OnTheTerminalWritesBreakAndWaitsForAKey) {
    Fixture f;
    f.console.clear_screen();
    f.console.set_colors(13, 0);
    f.console.put_text("12");
    f.console.set_colors(7, 0);
    f.device.type("x");         // typed before the prompt: thrown away
    f.device.type({Key::named(KeyName::F3)});  // a key with no character ends the wait
    EXPECT_TRUE(ends_program([&] { f.console.break_stop(); }));
    const auto& screen = f.device.final_screen;
    EXPECT_EQ(row_trimmed(screen, 1), "12" + texts::kBreak);
    EXPECT_EQ(screen.at(Row{1}, Column{3}).attribute, 7);  // plain text keeps the cells' colors
    EXPECT_EQ(row_trimmed(screen, 2), texts::kHitAnyKey);
    EXPECT_EQ(screen.cursor().row, Row{3});
    EXPECT_EQ(screen.cursor().column, Column{1});
    EXPECT_EQ(f.device.pauses, 1);
    EXPECT_GE(f.device.discarded_keys, 1u);
    EXPECT_EQ(f.device.keys_left(), 0u);
    EXPECT_TRUE(f.console.ended_by_break());
    ASSERT_FALSE(f.device.frames.empty());
    EXPECT_EQ(row_trimmed(f.device.frames.back(), 2), texts::kHitAnyKey);
}

TEST(BreakStop, WithOutputRedirectedWritesBreakThereAndDoesNotWait) {
    Fixture f(MemoryDevice::Options{.input_is_terminal = true, .output_is_terminal = false});
    f.console.clear_screen();
    f.device.type("x");
    EXPECT_TRUE(ends_program([&] { f.console.break_stop(); }));
    EXPECT_EQ(f.device.output, texts::kBreak);
    EXPECT_EQ(f.device.pauses, 0);
    EXPECT_EQ(f.device.waits, 0);
}

TEST(BreakStop, AtTheBottomRowThePromptScrollsThePrintWindow) {
    Fixture f;
    f.console.clear_screen();
    for (int n = 1; n <= 23; ++n) f.console.put_line("row " + std::to_string(n));
    f.console.put_text("12");
    f.console.set_key_labels(true);
    f.device.type("");
    f.device.type("k");
    EXPECT_TRUE(ends_program([&] { f.console.break_stop(); }));
    // The prompt is shown within the print window, so also on a terminal of 24 rows.
    ASSERT_FALSE(f.device.frames.empty());
    EXPECT_EQ(row_trimmed(f.device.frames.back(), 23), "12" + texts::kBreak);
    EXPECT_EQ(row_trimmed(f.device.frames.back(), 24), texts::kHitAnyKey);
    EXPECT_EQ(testing_support::row_text(f.device.frames.back(), 25).substr(0, 9), "1       2");
    // The key's line end scrolls the window once more; the label row is blanked at the end.
    const auto& screen = f.device.final_screen;
    EXPECT_EQ(row_trimmed(screen, 1), "row 3");
    EXPECT_EQ(row_trimmed(screen, 22), "12" + texts::kBreak);
    EXPECT_EQ(row_trimmed(screen, 23), texts::kHitAnyKey);
    EXPECT_EQ(row_trimmed(screen, 24), "");
    EXPECT_EQ(screen.cursor().row, Row{24});
    EXPECT_EQ(row_trimmed(screen, 25), "");
}

TEST(EndOutOfMemory, SaysSoAndHandsTheScreenBack) {
    Fixture f;
    f.console.clear_screen();
    f.console.put_line("menu");
    EXPECT_TRUE(ends_program([&] { f.console.end_out_of_memory(); }));
    EXPECT_TRUE(f.device.finished_with_screen);
    EXPECT_EQ(row_trimmed(f.device.final_screen, 3), texts::kOutOfMemory);
    EXPECT_TRUE(f.device.final_screen.cursor_visible());

    Fixture g(MemoryDevice::Options{.input_is_terminal = false, .output_is_terminal = false});
    g.console.clear_screen();
    EXPECT_TRUE(ends_program([&] { g.console.end_out_of_memory(); }));
    EXPECT_EQ(g.device.output, "\r\n" + texts::kOutOfMemory);
}

}  // namespace
