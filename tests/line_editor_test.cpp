// The line editor: typing, the editing keys, the full line, wrapping and scrolling, the
// cursor at the waits, typed-ahead runs, the label row, the break and byte-stream input.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "support/memory_device.h"
#include "support/screen_texts.h"

namespace {

namespace texts = testing_support::texts;

using console::Cell;
using console::Column;
using console::Console;
using console::Row;
using console::CursorShape;
using console::Key;
using console::KeyName;
using console::ScreenState;
using testing_support::ends_program;
using testing_support::MemoryDevice;
using testing_support::row_text;
using testing_support::row_trimmed;

// Drives edit_line with scripted keys and compares the text it returns, the screen at each wait,
// the beeps and the cursor. A script is a list of batches typed into a memory device: the first is
// waiting at once, each later one comes when the editor waits, and each wait records a frame. So
// frame n shows the effect of batch n, and the batch after it ends that wait. Tests that read a
// frame by number depend on this, and adding a batch to a script shifts the frames that follow.
constexpr Key kEnter = Key::character(13);
constexpr Key kBackspace = Key::character(8);
constexpr Key kTab = Key::character(9);
constexpr Key kCtrlT = Key::character(20);

constexpr Key key(KeyName name) { return Key::named(name); }
constexpr Key shifted(KeyName name) { return Key::named(name, true); }
constexpr Key ctrl(KeyName name) { return Key::named(name, false, true); }
constexpr Key alt(KeyName name) { return Key::named(name, false, false, true); }
// Goes through an unsigned byte because char may be signed, and a code above 127 would otherwise
// turn negative.
constexpr Key alt(char c) { return Key{KeyName::Character, static_cast<std::uint8_t>(c), false, false, true}; }
constexpr Key code(int c) { return Key::character(static_cast<std::uint8_t>(c)); }

// One batch of typing: the keys of a batch are all waiting at once; the next batch is only
// typed when the editor waits.
struct Batch {
    // Needed beside the string constructor: a literal in a script would otherwise take two
    // user-defined conversions, to string and then to Batch, which C++ does not do implicitly. The
    // constructors are not explicit so that scripts can mix texts and keys.
    Batch(const char* text) : text(text) {}
    Batch(std::string text) : text(std::move(text)) {}
    Batch(Key one) : single(one), is_key(true) {}
    void type_into(MemoryDevice& device) const {
        // The flag decides, not whether the text is empty, so "" is still typed as a batch with no
        // keys. Scripts use that to make the editor wait once before anything is typed.
        if (is_key) {
            device.type({single});
        } else {
            device.type(text);
        }
    }
    std::string text;
    Key single{};
    bool is_key = false;
};

// A started console with a cleared screen and the cursor at the top left. The device comes before
// the console, which is built on it.
struct Editing {
    explicit Editing(MemoryDevice::Options options = {}) : device(options), console(device) {
        console.start_console();
        console.clear_screen();
    }
    // Written the way the number prompt writes its prompt: character by character, on the screen.
    void prompt(const std::string& text) {
        for (char c : text) console.write_char(static_cast<std::uint8_t>(c));
    }
    void type(const std::vector<Batch>& batches) {
        for (const Batch& batch : batches) batch.type_into(device);
    }
    // Needs at least one recorded frame; back() on an empty list is undefined, which is why some
    // tests assert on the frames first.
    const ScreenState& last_wait() const { return device.frames.back(); }
    MemoryDevice device;
    Console console;
};

// Takes at most 80 characters. The subtraction is unsigned, so a longer text would wrap to a huge
// count instead of giving a negative one.
std::string padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

// A text whose characters differ from their neighbours, so that a misplaced cell shows.
std::string sample_text(std::size_t length) {
    // The letters repeat every 26, and a row of 80 is not a multiple of that: the cell one row
    // down is two letters further on. Text that lands a whole row off therefore shows as well.
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + i % 26));
    return text;
}

std::string prompt_of_width(int width) { return std::string(static_cast<std::size_t>(width), '>'); }

struct ScriptCase {
    const char* name;
    int prompt_width;
    std::vector<Batch> script;  // typed one batch after another; Enter follows
    std::string text;           // what edit_line returns
    std::size_t index;          // the cursor index when Enter is pressed
    bool insert_mode;           // as the cursor's shape shows it at that wait
    int beeps;
};

// Each case types its script, then Enter in a batch of its own, so the last frame shows the
// finished text before Enter acts. Most cases use a prompt two columns wide; one uses 44 to show
// that tab stops don't depend on the screen column.
TEST(LineEditor, KeyScripts) {
    // A tab fills up to the next multiple of 8 in the text: from index 3 it adds 5 blanks, from
    // index 9 it adds 7 and stops at 16. Only from index 0 is it the full eight.
    const std::string tab = std::string(8, ' ');
    // Read the insert_mode column with care: Home, Left, Esc, Ctrl+End and Ctrl+Enter switch back
    // to overwriting, while Backspace, Tab and Ctrl+T keep inserting. That is why "13", Ins, Home,
    // "x" gives "x3" and not "x13".
    const ScriptCase cases[] = {
        {"typing", 2, {"abc"}, "abc", 3, false, 0},
        {"typing key by key", 2, {"a", "b", "c"}, "abc", 3, false, 0},
        {"overwrite in the middle", 2, {"abc", key(KeyName::Home), "X"}, "Xbc", 1, false, 0},
        {"overwrite past the end appends", 2, {"abc", key(KeyName::Left), "XYZ"}, "abXYZ", 5, false, 0},
        {"Backspace at the end", 2, {"12", kBackspace}, "1", 1, false, 0},
        {"Backspace in the middle", 2, {"123", key(KeyName::Left), kBackspace}, "13", 1, false, 0},
        {"Backspace at index 0 deletes under the cursor", 2, {"12", key(KeyName::Home), kBackspace}, "2", 0, false, 0},
        {"Backspace on an empty text", 2, {kBackspace}, "", 0, false, 0},
        {"Del under the cursor", 2, {"123", key(KeyName::Home), key(KeyName::Delete)}, "23", 0, false, 0},
        {"Del at the end", 2, {"12", key(KeyName::Delete)}, "12", 2, false, 0},
        {"Left at index 0", 2, {key(KeyName::Left)}, "", 0, false, 0},
        {"Right inside the text", 2, {"123", key(KeyName::Home), key(KeyName::Right)}, "123", 1, false, 0},
        {"Right at the end types a blank", 2, {"12", key(KeyName::Right)}, "12 ", 3, false, 0},
        {"Shift+Left is Left", 2, {"12", shifted(KeyName::Left)}, "12", 1, false, 0},
        {"Home and End", 2, {"123", key(KeyName::Home), key(KeyName::End)}, "123", 3, false, 0},
        {"Ctrl+K and Ctrl+N", 2, {"123", code(11), key(KeyName::Right), code(14), code(11)}, "123", 0, false, 0},
        {"code 29 and code 28", 2, {"123", code(29), code(29), code(28)}, "123", 2, false, 0},
        {"Ins inserts", 2, {"13", key(KeyName::Left), key(KeyName::Insert), "2"}, "123", 2, true, 0},
        {"Ins, then Home: overwrite again", 2, {"13", key(KeyName::Insert), key(KeyName::Home), "x"}, "x3", 1, false, 0},
        {"Ins, then Left: overwrite again", 2, {"13", key(KeyName::Insert), key(KeyName::Left), "x"}, "1x", 2, false, 0},
        {"Ins twice", 2, {key(KeyName::Insert), key(KeyName::Insert), "a"}, "a", 1, false, 0},
        {"Ctrl+R toggles like Ins", 2, {"ac", key(KeyName::Left), code(18), "b"}, "abc", 2, true, 0},
        {"Ctrl+Enter only leaves insert mode", 2, {"ab", key(KeyName::Insert), code(10)}, "ab", 2, false, 0},
        {"Backspace keeps insert mode", 2, {"ab", key(KeyName::Insert), kBackspace}, "a", 1, true, 0},
        {"Tab at index 0", 2, {kTab}, tab, 8, false, 0},
        {"Tab at index 3", 2, {"abc", kTab}, "abc" + std::string(5, ' '), 8, false, 0},
        {"Tab stops count from the text, not the screen", 44, {"abc", kTab}, "abc" + std::string(5, ' '), 8, false, 0},
        {"Tab overwrites", 2, {"abcdefghij", key(KeyName::Home), kTab}, tab + "ij", 8, false, 0},
        {"Tab inserts", 2, {"ab", key(KeyName::Home), key(KeyName::Insert), kTab}, tab + "ab", 8, true, 0},
        {"Tab at index 9", 2, {"abcdefghi", kTab}, "abcdefghi" + std::string(7, ' '), 16, false, 0},
        {"Ctrl+Left from the end", 2, {"10 20", ctrl(KeyName::Left)}, "10 20", 3, false, 0},
        {"Ctrl+Left twice", 2, {"10 20", ctrl(KeyName::Left), ctrl(KeyName::Left)}, "10 20", 0, false, 0},
        {"Ctrl+Left over trailing separators", 2, {"ab cd, ", ctrl(KeyName::Left)}, "ab cd, ", 3, false, 0},
        {"Ctrl+Left inside a word", 2, {"abc", key(KeyName::Left), ctrl(KeyName::Left)}, "abc", 0, false, 0},
        {"Ctrl+Right from index 0", 2, {"10 20", key(KeyName::Home), ctrl(KeyName::Right)}, "10 20", 3, false, 0},
        {"Ctrl+Right twice", 2, {"10 20", key(KeyName::Home), ctrl(KeyName::Right), ctrl(KeyName::Right)},
         "10 20", 5, false, 0},
        {"high codes separate words", 2, {"ab\xE9" "cd", key(KeyName::Home), ctrl(KeyName::Right)}, "ab\xE9" "cd", 3, false, 0},
        {"Ctrl+B and Ctrl+F", 2, {"10 20", code(2), code(2), code(6)}, "10 20", 3, false, 0},
        {"Ctrl+End", 2, {"12345", key(KeyName::Home), key(KeyName::Right), key(KeyName::Right), ctrl(KeyName::End)},
         "12", 2, false, 0},
        {"Ctrl+E", 2, {"12345", code(29), code(29), code(5)}, "123", 3, false, 0},
        {"Ctrl+End leaves insert mode", 2, {"12", key(KeyName::Insert), ctrl(KeyName::End)}, "12", 2, false, 0},
        {"Esc erases the whole text", 2, {"12345", key(KeyName::Left), code(27)}, "", 0, false, 0},
        {"Ctrl+U erases the whole text", 2, {"12345", code(21), "9"}, "9", 1, false, 0},
        {"Esc leaves insert mode", 2, {key(KeyName::Insert), code(27)}, "", 0, false, 0},
        {"control codes that are text", 2, {"\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a"},
         "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a", 11, false, 0},
        {"127 and 255 are text", 2, {"\x7f\xff"}, "\x7f\xff", 2, false, 0},
        {"Ctrl+T changes neither text nor mode", 2, {"ab", key(KeyName::Insert), kCtrlT, kCtrlT}, "ab", 2, true, 0},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        Editing e;
        const std::string prompt = prompt_of_width(c.prompt_width);
        e.prompt(prompt);
        e.type(c.script);
        e.device.type({kEnter});
        EXPECT_EQ(e.console.edit_line(), c.text);
        ASSERT_FALSE(e.device.frames.empty());
        const ScreenState& shown = e.last_wait();  // the wait that Enter ended
        // The whole row is compared, blanks included, so a character left behind by a deletion
        // would show.
        EXPECT_EQ(row_text(shown, 1), padded(prompt + c.text));
        EXPECT_TRUE(shown.cursor_visible());
        EXPECT_EQ(shown.cursor().row, Row{1});
        // Columns count from 1 and the index from 0: a prompt of 2 and index 3 put the cursor in
        // column 6.
        EXPECT_EQ(shown.cursor().column, Column{c.prompt_width + 1 + static_cast<int>(c.index)});
        EXPECT_EQ(shown.cursor_shape(), c.insert_mode ? CursorShape::HalfBlock : CursorShape::Underline);
        EXPECT_EQ(e.device.beeps, c.beeps);
        // Enter leaves the console's cursor where it stood, hidden, with no line end.
        EXPECT_FALSE(e.console.screen().cursor_visible());
        // The caller writes its own line end; until then the next output would start at the
        // cursor, even in the middle of the text.
        EXPECT_EQ(e.console.screen().cursor().row, Row{1});
        EXPECT_EQ(e.console.screen().cursor().column, Column{c.prompt_width + 1 + static_cast<int>(c.index)});
    }
}

// Where a key is also in the keystroke table and dropped there, it is silent here; those that give
// 0 there beep, except the plain function keys. Ctrl+G, Ctrl+L and codes 30 and 31 beep too,
// although they are characters.
TEST(LineEditor, KeysWithoutUseBeepOrStaySilentAndChangeNothing) {
    struct Case { const char* name; Key key; int beeps; };
    const Case cases[] = {
        {"Up", key(KeyName::Up), 1},
        {"Down", key(KeyName::Down), 1},
        {"PgUp", key(KeyName::PageUp), 1},
        {"PgDn", key(KeyName::PageDown), 1},
        {"Shift+Up", shifted(KeyName::Up), 1},
        {"Ctrl+Home", ctrl(KeyName::Home), 1},
        {"Ctrl+PgUp", ctrl(KeyName::PageUp), 1},
        {"Ctrl+PgDn", ctrl(KeyName::PageDown), 1},
        {"Shift+Tab", Key{KeyName::Character, 9, true}, 1},
        {"Ctrl+2", code(0), 1},
        {"Ctrl+PrtSc", key(KeyName::PrintScreen), 1},
        {"Alt+A", alt('a'), 1},
        {"Alt+Z capital", alt('Z'), 1},
        {"Alt+1", alt('1'), 1},
        {"Alt+minus", alt('-'), 1},
        {"Alt+equals", alt('='), 1},
        {"Shift+F1", shifted(KeyName::F1), 1},
        {"Ctrl+F5", ctrl(KeyName::F5), 1},
        {"Alt+F12", alt(KeyName::F12), 1},
        {"Ctrl+G", code(7), 1},
        {"Ctrl+L", code(12), 1},
        {"Ctrl+caret", code(30), 1},
        {"Ctrl+underscore", code(31), 1},
        {"F1", key(KeyName::F1), 0},
        {"F10", key(KeyName::F10), 0},
        {"F12", key(KeyName::F12), 0},
        {"Ctrl+Up", ctrl(KeyName::Up), 0},
        {"Ctrl+Down", ctrl(KeyName::Down), 0},
        {"Alt+Backspace", alt('\x08'), 0},
        {"Alt+Enter", alt('\r'), 0},
        {"Alt+comma", alt(','), 0},
        {"Alt+Left", alt(KeyName::Left), 0},
        {"Alt+Home", alt(KeyName::Home), 0},
        {"Alt+Ins", alt(KeyName::Insert), 0},
        {"Ctrl+Ins", ctrl(KeyName::Insert), 0},
        {"Ctrl+Del", ctrl(KeyName::Delete), 0},
        {"Ctrl+Tab", Key{KeyName::Character, 9, false, true}, 0},
        {"Ctrl+Alt+letter", Key{KeyName::Character, 'a', false, true, true}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editing e;
        e.prompt("? ");
        // Insert mode is on and the cursor inside the text, so that any change would show.
        e.type({"123", key(KeyName::Left), key(KeyName::Insert), c.key, kEnter});
        EXPECT_EQ(e.console.edit_line(), "123");
        const ScreenState& shown = e.last_wait();
        EXPECT_EQ(row_trimmed(shown, 1), "? 123");
        // Still on the "3": two columns of prompt, two characters before the cursor, counted from
        // 1.
        EXPECT_EQ(shown.cursor().column, Column{5});
        EXPECT_EQ(shown.cursor_shape(), CursorShape::HalfBlock);
        EXPECT_EQ(e.device.beeps, c.beeps);
        // The total alone would not tell which key beeped. The last frame is the wait right after
        // the tested key, so its count must hold the beep.
        EXPECT_EQ(e.device.frame_beeps.back(), c.beeps);  // heard with the key's own wait
        // The bottom row stays blank, so a function key neither shows the labels nor writes there.
        EXPECT_EQ(row_trimmed(shown, 25), "");
    }
}

// The text takes four rows: 36 characters beside the prompt (80 - 44), then 80, 80 and 59, which
// makes 255. A longer one is refused whichever way it would grow: by a typed character, by Right
// at the end, which types a blank, by Tab, or by inserting at the front.
TEST(LineEditor, FullLineFromColumn45WrapsOverFourRowsAndRefusesMore) {
    Editing e;
    const std::string prompt = prompt_of_width(44);
    const std::string full = sample_text(255);
    e.prompt(prompt);
    // All 255 fit although they go in by runs: fifteen runs of 16 make 240 and the last run of 15
    // reaches the limit exactly. Insert comes before "Y" because in overwrite mode "Y" would
    // replace the first character and be accepted.
    e.type({full, "X", key(KeyName::Right), kTab, key(KeyName::Home), key(KeyName::Insert), "Y", kEnter});
    EXPECT_EQ(e.console.edit_line(), full);
    // One beep for each refused key, each heard at its own wait.
    EXPECT_EQ(e.device.frame_beeps, (std::vector<int>{0, 1, 1, 1, 0, 0, 1}));
    const ScreenState& typed = e.device.frames[0];
    EXPECT_EQ(row_text(typed, 1), prompt + full.substr(0, 36));
    EXPECT_EQ(row_text(typed, 2), full.substr(36, 80));
    EXPECT_EQ(row_text(typed, 3), full.substr(116, 80));
    EXPECT_EQ(row_text(typed, 4), padded(full.substr(196)));
    EXPECT_EQ(full.substr(196).size(), 59u);
    EXPECT_EQ(typed.cursor().row, Row{4});
    EXPECT_EQ(typed.cursor().column, Column{60});
    // Refused keys leave text and cursor alone; Home finds the first character again.
    EXPECT_EQ(row_text(e.device.frames[3], 4), padded(full.substr(196)));
    EXPECT_EQ(e.device.frames[3].cursor().column, Column{60});
    EXPECT_EQ(e.device.frames[4].cursor().row, Row{1});
    EXPECT_EQ(e.device.frames[4].cursor().column, Column{45});
    EXPECT_EQ(row_text(e.last_wait(), 1), prompt + full.substr(0, 36));
}

TEST(LineEditor, TypedAheadCharactersArePlacedInRunsOfSixteen) {
    // A batch of 20 goes in as a run of 16 and a run of 4; at the limit a run is refused whole.
    struct Case { std::size_t before; std::string expected; };
    // The limit is 255. From 240 the first run would reach 256 and is refused, then the run of 4
    // makes 244. From 239 the first run reaches 255 exactly and the run of 4 is refused.
    const Case cases[] = {
        {240, std::string(240, 'a') + "bbbb"},           // 16 would pass 255, 4 fit
        {239, std::string(239, 'a') + std::string(16, 'b')},  // 16 fit, the next 4 do not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        Editing e;
        e.type({std::string(c.before, 'a'), std::string(20, 'b'), kEnter});
        EXPECT_EQ(e.console.edit_line(), c.expected);
        // One beep for the refused run, not one for each of its characters.
        EXPECT_EQ(e.device.beeps, 1);
        // Hundreds of characters, and the screen was shown only at the two waits.
        EXPECT_EQ(e.device.frames.size(), 2u);
    }
}

TEST(LineEditor, ARunIsPlacedBeforeTheNextEditingKeyActs) {
    // Each script is one batch: all of it is waiting when the editor looks for keys.
    struct Case { const char* name; std::string batch; std::string text; int column; };
    // Characters gathered into a run must be in the text before Ctrl+K moves the cursor: "abc",
    // Ctrl+K, "X" gives "Xbc", but placing "X" first would give "abcX". Some literals are split in
    // two because a hex escape takes every hex digit after it: "\x08c" would be one character.
    const Case cases[] = {
        {"Ctrl+K", "abc\x0bX", "Xbc", 2},
        {"Backspace", "ab\x08" "c", "ac", 3},
        {"Ctrl+R", "ac\x1d\x12" "b", "abc", 3},
        {"Esc", "ab\x1bz", "z", 2},
        {"after a run of 16", "abcdefghijklmnopqr\x0bZ", "Zbcdefghijklmnopqr", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editing e;
        e.type({c.batch, kEnter});
        EXPECT_EQ(e.console.edit_line(), c.text);
        // The batch is read to its end without a wait; the only frame is the one that Enter ends.
        ASSERT_EQ(e.device.frames.size(), 1u);
        EXPECT_EQ(row_text(e.last_wait(), 1), padded(c.text));
        EXPECT_EQ(e.last_wait().cursor().column, Column{c.column});
    }
    // The same with a key that has no character.
    Editing e;
    // One call types all seven keys as a single batch. Home and End cut the typing into the runs
    // "abc", "X" and "d".
    e.device.type({code('a'), code('b'), code('c'), key(KeyName::Home), code('X'), key(KeyName::End), code('d')});
    e.device.type({kEnter});
    EXPECT_EQ(e.console.edit_line(), "Xbcd");
}

TEST(LineEditor, NearTheBottomTheWindowScrollsAndTheTextStaysEditable) {
    Editing e;
    // 22 line ends take the cursor from row 1 to row 23, so a text of four rows would need rows 23
    // to 26 while the window ends at row 24.
    for (int row = 1; row < 23; ++row) e.console.new_line();
    const std::string prompt = prompt_of_width(44);
    const std::string full = sample_text(255);
    e.prompt(prompt);
    // Only the difference is compared, so scrolling before the edit would not matter.
    const auto scrolls_before = e.console.screen().scroll_count();
    e.type({full, key(KeyName::Home), "Z", kEnter});
    EXPECT_EQ(e.console.edit_line(), "Z" + full.substr(1));
    ASSERT_EQ(e.device.frames.size(), 3u);
    // Four rows from row 23: the window moved up twice and the text stands on rows 21 to 24.
    const ScreenState& typed = e.device.frames[0];
    EXPECT_EQ(typed.scroll_count() - scrolls_before, 2u);
    EXPECT_EQ(row_text(typed, 21), prompt + full.substr(0, 36));
    EXPECT_EQ(row_text(typed, 22), full.substr(36, 80));
    EXPECT_EQ(row_text(typed, 23), full.substr(116, 80));
    EXPECT_EQ(row_text(typed, 24), padded(full.substr(196)));
    EXPECT_EQ(row_trimmed(typed, 25), "");
    EXPECT_EQ(typed.cursor().row, Row{24});
    EXPECT_EQ(typed.cursor().column, Column{60});
    const ScreenState& home = e.device.frames[1];
    // Home must follow the scrolling: the text began on row 23, but after two scrolls its first
    // character stands on row 21.
    EXPECT_EQ(home.cursor().row, Row{21});
    EXPECT_EQ(home.cursor().column, Column{45});
    const ScreenState& overwritten = e.device.frames[2];
    EXPECT_EQ(overwritten.at(Row{21}, Column{45}).code, 'Z');
    // From column 46 on, the rest of the row is unchanged: "Z" replaced one character and pushed
    // nothing along.
    EXPECT_EQ(row_text(overwritten, 21).substr(45), full.substr(1, 35));
    // Redrawing a text that already reaches the last row of the window must not scroll it again.
    EXPECT_EQ(overwritten.scroll_count(), typed.scroll_count());
    EXPECT_EQ(e.console.screen().cursor().row, Row{21});
    EXPECT_EQ(e.console.screen().cursor().column, Column{46});
}

// 44 columns of prompt and 36 characters fill the row exactly, so the cursor needs a cell on the
// next one. The later keys cross that edge both ways: Home and End, then Backspace and a new last
// character.
TEST(LineEditor, ATextEndingInTheLastColumnLeavesTheCursorOnABlankOfTheNextRow) {
    Editing e;
    const std::string prompt = prompt_of_width(44);
    e.prompt(prompt);
    e.console.set_colors(14, 1);  // so that the blank shows in the colors of the edit
    const std::string text = sample_text(36);
    e.type({text, key(KeyName::Home), key(KeyName::End), kBackspace, "!", kEnter});
    EXPECT_EQ(e.console.edit_line(), text.substr(0, 35) + "!");
    ASSERT_EQ(e.device.frames.size(), 5u);
    const ScreenState& typed = e.device.frames[0];
    EXPECT_EQ(typed.cursor().row, Row{2});
    EXPECT_EQ(typed.cursor().column, Column{1});
    // Color 14 on background 1 is 1 * 16 + 14 = 0x1E. Only the cell under the cursor is written;
    // its neighbour keeps the 0x07 it had from the cleared screen.
    EXPECT_EQ(typed.at(Row{2}, Column{1}), (Cell{' ', 0x1E}));
    EXPECT_EQ(typed.at(Row{2}, Column{2}), (Cell{' ', 0x07}));
    EXPECT_EQ(e.device.frames[1].cursor().row, Row{1});  // Home
    EXPECT_EQ(e.device.frames[1].cursor().column, Column{45});
    EXPECT_EQ(e.device.frames[2].cursor().row, Row{2});  // End
    EXPECT_EQ(e.device.frames[2].cursor().column, Column{1});
    const ScreenState& shorter = e.device.frames[3];  // Backspace
    EXPECT_EQ(shorter.cursor().row, Row{1});
    EXPECT_EQ(shorter.cursor().column, Column{80});
    EXPECT_EQ(shorter.at(Row{1}, Column{80}).code, ' ');
    EXPECT_EQ(e.last_wait().cursor().row, Row{2});
    EXPECT_EQ(e.last_wait().cursor().column, Column{1});
    EXPECT_EQ(e.last_wait().at(Row{1}, Column{80}).code, '!');
    EXPECT_EQ(e.console.screen().cursor().row, Row{2});
    EXPECT_EQ(e.console.screen().cursor().column, Column{1});
}

// A prompt of exactly 80 characters leaves the cursor past the last column. The editor settles
// that before its first wait, by going to the next row or, from row 24, by scrolling once and
// staying on row 24.
TEST(LineEditor, ACursorBeyondTheRightEdgeAtTheStartGoesToTheNextRow) {
    struct Case { int prompt_row; int cursor_row; unsigned scrolls; };
    for (const Case c : {Case{1, 2, 0}, Case{24, 24, 1}}) {
        SCOPED_TRACE(c.prompt_row);
        Editing e;
        for (int row = 1; row < c.prompt_row; ++row) e.console.new_line();
        e.prompt(prompt_of_width(80));
        e.console.set_colors(15, 4);
        const auto scrolls_before = e.console.screen().scroll_count();
        // The empty first batch makes the editor wait before any key, so frame 0 shows its
        // starting state.
        e.type({"", "ab", kEnter});
        EXPECT_EQ(e.console.edit_line(), "ab");
        ASSERT_EQ(e.device.frames.size(), 2u);
        const ScreenState& start = e.device.frames[0];
        EXPECT_EQ(start.cursor().row, Row{c.cursor_row});
        EXPECT_EQ(start.cursor().column, Column{1});
        EXPECT_EQ(start.at(Row{c.cursor_row}, Column{1}), (Cell{' ', 0x4F}));
        EXPECT_EQ(start.scroll_count() - scrolls_before, c.scrolls);
        EXPECT_EQ(row_trimmed(e.last_wait(), c.cursor_row), "ab");
        // The prompt is whole on the row above in both cases: row 1 when nothing scrolled, row 23
        // after the scroll from row 24.
        EXPECT_EQ(row_text(e.last_wait(), c.cursor_row - 1), prompt_of_width(80));
    }
}

TEST(LineEditor, TheCursorShowsTheModeOnlyWhileWaiting) {
    Editing e;
    e.prompt("? ");
    e.type({"", key(KeyName::Insert), "b", key(KeyName::Left), kEnter});
    EXPECT_EQ(e.console.edit_line(), "b");
    ASSERT_EQ(e.device.frames.size(), 4u);
    // One shape for each wait: at the start, after Ins, after "b", which keeps insert mode, and
    // after Left, which ends it.
    const CursorShape expected[] = {CursorShape::Underline, CursorShape::HalfBlock, CursorShape::HalfBlock,
                                    CursorShape::Underline};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(e.device.frames[i].cursor_visible()) << i;
        EXPECT_EQ(e.device.frames[i].cursor_shape(), expected[i]) << i;
    }
    EXPECT_EQ(e.device.frames[0].cursor().column, Column{3});
    EXPECT_FALSE(e.console.screen().cursor_visible());
}

TEST(LineEditor, CtrlTShowsAndHidesTheKeyLabels) {
    Editing e;
    e.console.set_colors(0, 7);
    e.prompt("? ");
    // Frame 1 follows Left, and the three Ctrl+T that follow give frames 2, 3 and 4: shown,
    // hidden, shown.
    e.type({"12", key(KeyName::Left), kCtrlT, kCtrlT, kCtrlT, kEnter});
    EXPECT_EQ(e.console.edit_line(), "12");
    ASSERT_EQ(e.device.frames.size(), 5u);
    // Ten labels of eight columns each, 80 in all, so the last one, of two digits, has a blank
    // fewer after it.
    const std::string labels =
        "1       2       3       4       5       6       7       8       9       10      ";
    const std::string none(80, ' ');
    const std::string rows[] = {none, none, labels, none, labels};
    for (std::size_t i = 0; i < 5; ++i) {
        const ScreenState& shown = e.device.frames[i];
        EXPECT_EQ(row_text(shown, 25), rows[i]) << i;
        EXPECT_EQ(row_trimmed(shown, 1), "? 12") << i;
        // Frame 0 is left out because Left had not been pressed and the cursor still stood in
        // column 5. From then on toggling the labels must not move it.
        if (i >= 1) {
            EXPECT_EQ(shown.cursor().row, Row{1}) << i;
            EXPECT_EQ(shown.cursor().column, Column{4}) << i;
        }
    }
    // Color 0 on background 7 is 7 * 16 + 0 = 0x70.
    EXPECT_EQ(e.device.frames[2].at(Row{25}, Column{1}).attribute, 0x70);  // in the colors of the edit
    EXPECT_EQ(e.device.beeps, 0);
    // The flag outlives the edit: the next cleared screen shows the labels again.
    EXPECT_TRUE(e.console.screen().key_labels_shown());
    e.console.clear_screen();
    EXPECT_EQ(row_text(e.console.screen(), 25), labels);
}

// Enter takes the text from its first to its last character, wherever the cursor is. 36 of the 50
// characters fit beside the prompt and 14 are on row 2, where they stay, while the cursor remains
// on row 1.
TEST(LineEditor, EnterOnTheFirstOfTwoRowsReturnsTheWholeText) {
    Editing e;
    e.prompt(prompt_of_width(44));
    const std::string text = sample_text(50);
    e.type({text, key(KeyName::Home), kEnter});
    EXPECT_EQ(e.console.edit_line(), text);
    EXPECT_EQ(row_trimmed(e.console.screen(), 2), text.substr(36));
    EXPECT_EQ(e.console.screen().cursor().row, Row{1});
    EXPECT_EQ(e.console.screen().cursor().column, Column{45});
    EXPECT_FALSE(e.console.screen().cursor_visible());
}

TEST(LineEditor, TheInterruptKeyEndsTheLineAndBreaksOff) {
    struct Case { const char* name; bool output_is_terminal; std::vector<Batch> script; };
    const Case cases[] = {
        {"Ctrl+C on the terminal", true, {"12", key(KeyName::Home), code(3), "k"}},
        {"Ctrl+Break on the terminal", true, {"12", key(KeyName::Left), key(KeyName::Break), "k"}},
        {"Ctrl+C typed ahead", true, {"12\x03" "34", key(KeyName::F1)}},
        {"Ctrl+C, output redirected", false, {"12", key(KeyName::Home), code(3), "k"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editing e(MemoryDevice::Options{.input_is_terminal = true, .output_is_terminal = c.output_is_terminal});
        e.prompt("? ");
        e.type(c.script);
        EXPECT_TRUE(ends_program([&] { e.console.edit_line(); }));
        EXPECT_TRUE(e.device.finished);
        EXPECT_TRUE(e.console.ended_by_break());
        const ScreenState& screen = e.device.final_screen;
        if (c.output_is_terminal) {
            EXPECT_EQ(row_trimmed(screen, 1), "? 12" + texts::kBreak);
            EXPECT_EQ(row_trimmed(screen, 2), texts::kHitAnyKey);
            EXPECT_EQ(e.device.keys_left(), 0u);
            EXPECT_EQ(e.device.output, "");
        } else {
            EXPECT_EQ(row_trimmed(screen, 1), "? 12");
            EXPECT_EQ(e.device.output, texts::kBreak);
            EXPECT_EQ(e.device.keys_left(), 1u);  // nothing waited for the last key
        }
    }
}

// A line feed ends a line only once a byte has been typed into it; before that it is skipped. This
// makes CR LF one line end, but it also means that empty lines ended by line feeds alone are
// passed over.
TEST(LineEditor, StreamInputEndsLinesAtCarriageReturnOrLineFeed) {
    Editing e(MemoryDevice::Options{.input_is_terminal = false, .output_is_terminal = false});
    // A file is all there at once.
    e.device.type("12\r\n34\n\n\n5\rab\x08\x08\x08\nx\x0bY\x1bq\r");
    EXPECT_EQ(e.console.edit_line(), "12");     // CR ends the line
    EXPECT_EQ(e.console.edit_line(), "34");     // the LF of CR LF is skipped, LF alone ends a line
    EXPECT_EQ(e.console.edit_line(), "5");      // leading line feeds are skipped
    // The third Backspace finds no text and changes nothing, yet the line still counts as begun,
    // so the line feed returns an empty text.
    EXPECT_EQ(e.console.edit_line(), "");       // something was typed, then erased: LF ends it
    // "x" is typed, Ctrl+K goes back to its start, "Y" replaces it, Esc erases the text and "q" is
    // what remains.
    EXPECT_EQ(e.console.edit_line(), "q");      // control bytes edit as on the keyboard
    EXPECT_EQ(e.device.output, "");             // the echo goes to the screen, not to the output
    // No edit writes a line end, so each one starts where the last stopped: "12", "34", "5",
    // nothing, "q". The erased "ab" was overwritten or blanked.
    EXPECT_EQ(row_trimmed(e.console.screen(), 1), "12345q");
    EXPECT_FALSE(e.console.ended_by_break());
}

// The "12" without a line end is not returned as a last line. The program ends without a break,
// and the output stays empty.
TEST(LineEditor, EndOfStreamInputInTheMiddleOfALineEndsTheProgramQuietly) {
    Editing e(MemoryDevice::Options{.input_is_terminal = false, .output_is_terminal = false});
    e.device.type("12");
    EXPECT_TRUE(ends_program([&] { e.console.edit_line(); }));
    EXPECT_TRUE(e.device.finished);
    EXPECT_FALSE(e.console.ended_by_break());
    EXPECT_EQ(e.device.output, "");
}

}  // namespace
