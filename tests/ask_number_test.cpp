// The prompted number input: where prompts, messages and the next prompt land.
#include <gtest/gtest.h>

#include "console/console.h"
#include "support/memory_device.h"
#include "support/screen_texts.h"

namespace {

using console::Column;
using console::Console;
using console::Row;
using console::Key;
using console::KeyName;
using testing_support::MemoryDevice;
using testing_support::row_text;
using testing_support::row_trimmed;

namespace texts = testing_support::texts;

// A prompt as long as the color guide's, whose typed text starts in column 45.
const std::string kPrompt = " A PROMPT OF 44 CHARACTERS, AS THE GUIDE'S: ";

struct Fixture {
    explicit Fixture(MemoryDevice::Options options = {}) : device(options), console(device) {
        console.start_console();
        console.clear_screen();
    }
    // Puts the cursor at column 1 of `row`.
    void go_to_row(int row) {
        // Moves by `row` - 1 line ends from where the cursor stands, so it is right only on a
        // fresh fixture, whose cursor is on row 1. Row 24 takes 23 line ends and does not scroll
        // yet.
        for (int n = 1; n < row; ++n) console.put_line("");
    }
    const console::ScreenState& screen() const { return console.screen(); }
    // Must stay declared before `console`: members are initialized in the order of declaration,
    // and the console is constructed from the device.
    MemoryDevice device;
    Console console;
};

TEST(AskNumber, EchoStartsAfterThePromptAndTheCursorEndsBelow) {
    Fixture f;
    f.device.type("");
    f.device.type("5\r");
    EXPECT_EQ(f.console.ask_number(kPrompt), 5.0f);
    EXPECT_EQ(row_trimmed(f.screen(), 1), kPrompt + "5");
    EXPECT_EQ(f.screen().at(Row{1}, Column{45}).code, '5');
    EXPECT_EQ(f.screen().cursor().row, Row{2});
    EXPECT_EQ(f.screen().cursor().column, Column{1});
    EXPECT_FALSE(f.screen().cursor_visible());
    // The final screen has the cursor hidden again, so the state during the wait can be checked
    // only in the recorded frames.
    ASSERT_FALSE(f.device.frames.empty());
    EXPECT_TRUE(f.device.frames.front().cursor_visible());  // shown while waiting for the typing
    EXPECT_EQ(f.device.frames.front().cursor().column, Column{45});
}

TEST(AskNumber, FourPromptsFromRow20StandOnRows20To23) {
    Fixture f;
    f.go_to_row(20);
    // All four answers are queued before the first call, so each call must take input only up to
    // its own carriage return and leave the rest for the next.
    f.device.type("7\r15\r7\r15\r");
    for (float expected : {7.0f, 15.0f, 7.0f, 15.0f}) EXPECT_EQ(f.console.ask_number(kPrompt), expected);
    EXPECT_EQ(row_trimmed(f.screen(), 20), kPrompt + "7");
    EXPECT_EQ(row_trimmed(f.screen(), 21), kPrompt + "15");
    EXPECT_EQ(row_trimmed(f.screen(), 23), kPrompt + "15");
    EXPECT_EQ(f.screen().cursor().row, Row{24});
    EXPECT_EQ(f.screen().scroll_count(), 0u);
}

TEST(AskNumber, RejectedLinesAreAnsweredAndAskedAgain) {
    struct Case {
        const char* typed;
        std::string message;  // empty: bad input, no message of its own
    };
    const Case cases[] = {
        {"abc", ""}, {"12abc", ""}, {"5,6", ""}, {"1.2.3", ""}, {"--5", ""},
        {"1E39", texts::kOverflow}, {"1E400", texts::kOverflow}, {"5.5%", texts::kTypeMismatch},
        {"40000%", texts::kTypeMismatch},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.go_to_row(5);
        f.device.type(std::string(c.typed) + "\r" + "3\r");
        EXPECT_EQ(f.console.ask_number(kPrompt), 3.0f) << c.typed;
        const int redo_row = c.message.empty() ? 7 : 8;
        EXPECT_EQ(row_trimmed(f.screen(), 5), kPrompt + c.typed) << c.typed;
        EXPECT_EQ(row_trimmed(f.screen(), 6), "") << c.typed;
        if (!c.message.empty()) {
            EXPECT_EQ(row_trimmed(f.screen(), 7), c.message) << c.typed;
        }
        EXPECT_EQ(row_trimmed(f.screen(), redo_row), texts::kRedoFromStart) << c.typed;
        EXPECT_EQ(row_trimmed(f.screen(), redo_row + 1), kPrompt + "3") << c.typed;
        EXPECT_EQ(f.screen().cursor().row, Row{redo_row + 2}) << c.typed;
    }
}

// Input without a digit before any exponent counts as zero, not as bad input: "-", "." and even
// "E5" are accepted. The cursor on a blank row 2 shows that just one line end was made and nothing
// was asked again.
TEST(AskNumber, EmptyAndBlankLinesGiveZeroWithoutMessage) {
    for (const char* typed : {"\r", "   \r", "-\r", ".\r", "E5\r", "..\r"}) {
        Fixture f;
        f.device.type(typed);
        EXPECT_EQ(f.console.ask_number(kPrompt), 0.0f) << typed;
        EXPECT_EQ(f.screen().cursor().row, Row{2}) << typed;
        EXPECT_EQ(row_trimmed(f.screen(), 2), "") << typed;
    }
}

TEST(AskNumber, AtTheBottomOfTheWindowEveryLineEndScrolls) {
    Fixture f;
    f.go_to_row(24);
    f.device.type("1E39\rabc\r9\r");
    EXPECT_EQ(f.console.ask_number(kPrompt), 9.0f);
    // 1E39: four line ends from row 24; abc: three; the accepted 9: one.
    EXPECT_EQ(f.screen().scroll_count(), 8u);
    EXPECT_EQ(row_trimmed(f.screen(), 23), kPrompt + "9");
    EXPECT_EQ(row_trimmed(f.screen(), 22), texts::kRedoFromStart);
    EXPECT_EQ(row_trimmed(f.screen(), 21), "");
    EXPECT_EQ(row_trimmed(f.screen(), 20), kPrompt + "abc");
    EXPECT_EQ(row_trimmed(f.screen(), 19), texts::kRedoFromStart);
    EXPECT_EQ(row_trimmed(f.screen(), 18), texts::kOverflow);
    EXPECT_EQ(row_trimmed(f.screen(), 16), kPrompt + "1E39");
    EXPECT_EQ(f.screen().cursor().row, Row{24});
    EXPECT_EQ(row_trimmed(f.screen(), 24), "");
}

TEST(AskNumber, EnterOnTheFirstRowOfATwoRowText) {
    Fixture f;
    f.go_to_row(3);
    const std::string typed = "1" + std::string(38, ' ') + "x";  // 40 characters: columns 45 to 84
    f.device.type(typed);
    f.device.type({Key::named(KeyName::Home), Key::character(13)});
    f.device.type("2\r");
    EXPECT_EQ(f.console.ask_number(kPrompt), 2.0f);
    // The line end went to row 4, which still holds the text's second row; the rest follows.
    EXPECT_EQ(row_trimmed(f.screen(), 4), "   x");
    EXPECT_EQ(row_trimmed(f.screen(), 5), texts::kRedoFromStart);
    EXPECT_EQ(row_trimmed(f.screen(), 6), kPrompt + "2");
}

TEST(AskNumber, LongPromptWrapsWithoutTheFitRule) {
    Fixture f;
    f.console.put_text(std::string(60, '.'));
    f.device.type("4\r");
    EXPECT_EQ(f.console.ask_number(kPrompt), 4.0f);
    // After 60 dots, 20 columns are left on row 1, so the 44-character prompt is split there and
    // its other 24 characters start row 2, with the answer behind them.
    EXPECT_EQ(row_text(f.screen(), 1).substr(60), kPrompt.substr(0, 20));
    EXPECT_EQ(row_trimmed(f.screen(), 2), kPrompt.substr(20) + "4");
}

TEST(AskNumber, StreamOutputKeepsPromptsOffStandardOutput) {
    Fixture f(MemoryDevice::Options{.input_is_terminal = false, .output_is_terminal = false});
    f.device.type("x\r6\r");
    EXPECT_EQ(f.console.ask_number(kPrompt), 6.0f);
    EXPECT_EQ(f.device.output, "");
    EXPECT_EQ(row_trimmed(f.screen(), 3), texts::kRedoFromStart);
}

}  // namespace
