// The color guide's screens and their flow, on the in-memory console.
#include <gtest/gtest.h>

#include "console/console.h"
#include "guide/screen_flow.h"
#include "guide/screens.h"
#include "support/memory_device.h"
#include "support/screen_rows.h"
#include "support/screen_texts.h"

namespace {

using console::Column;
using console::Console;
using console::Row;
using console::Key;
using console::KeyName;
using console::ScreenState;
using guide::ScreenId;
using guide::Selections;
using testing_support::ends_program;
using testing_support::MemoryDevice;
using testing_support::row_text;
using testing_support::row_trimmed;

namespace texts = testing_support::texts;
using testing_support::right_trimmed;

const std::string& kDisclaimer1 = texts::kDisclaimer1;
const std::string& kDisclaimer2 = texts::kDisclaimer2;

// A started console on a device in memory. The device keeps one picture of the screen for each
// wait for a key, so frame(0) is what stood there when the first key was read. Asking for a frame
// that was not reached throws from at() and fails the test instead of reading past the end.
struct GuideRun {
    explicit GuideRun(MemoryDevice::Options options = {}) : device(options), console(device) { console.start_console(); }
    // Runs the whole flow with the keys typed so far; true when it ended the program.
    bool flow() {
        return ends_program([&] { guide::run_screen_flow(console); });
    }
    // The screen shown at the n-th wait for a key.
    const ScreenState& frame(std::size_t n) const { return device.frames.at(n); }
    // Must stay declared before the console: members are built in this order, and the console is
    // given the device in its constructor.
    MemoryDevice device;
    Console console;
};

// Drops blanks at the end only; the indentation in front is part of what the tests compare.
std::string trim(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

TEST(Title, FiveScrollsLeaveTheBandOnTopAndTheQuestionBelow) {
    GuideRun run;
    run.device.type("");  // the first key comes once the program waits
    run.device.type("n");
    run.device.type("x");
    ASSERT_TRUE(run.flow());
    const ScreenState& title = run.frame(0);
    SCOPED_TRACE(testing_support::screen_rows(title));
    EXPECT_EQ(title.scroll_count(), 5u);
    EXPECT_EQ(row_trimmed(title, 1), texts::kTitleShadeLine);
    EXPECT_EQ(row_trimmed(title, 2), texts::kTitleLine);
    EXPECT_EQ(row_text(title, 3).substr(0, texts::kTitleBlockLine.size()), texts::kTitleBlockLine);
    EXPECT_EQ(row_trimmed(title, 4), "");
    EXPECT_EQ(row_trimmed(title, 8), texts::kIntroductionTop);
    for (std::size_t i = 0; i < texts::introduction_lines().size(); ++i)
        EXPECT_EQ(row_trimmed(title, 9 + static_cast<int>(i)), "   \xBA" + texts::introduction_lines()[i] + "\xBA");
    EXPECT_EQ(row_trimmed(title, 21), texts::kIntroductionBottom);
    EXPECT_EQ(row_text(title, 22).substr(0, kDisclaimer1.size()), kDisclaimer1);
    EXPECT_EQ(row_text(title, 23).substr(0, kDisclaimer2.size()), kDisclaimer2);
    EXPECT_EQ(row_trimmed(title, 24), "");
    EXPECT_EQ(title.cursor().row, Row{24});
    EXPECT_EQ(title.cursor().column, Column{1});
    EXPECT_FALSE(title.cursor_visible());
    for (int row = 1; row <= 24; ++row) {
        for (int column = 1; column <= 80; ++column) {
            ASSERT_NE(title.at(Row{row}, Column{column}).attribute & 0x80, 0x80) << "the blinking line must be gone";
            ASSERT_EQ(title.at(Row{row}, Column{column}).attribute & 0x70, 0) << "black background";
        }
    }
    struct Expect { int row; std::uint8_t attribute; };
    for (const Expect e : {Expect{1, 9}, Expect{3, 9}, Expect{5, 6}, Expect{8, 3}, Expect{21, 3}, Expect{22, 4}, Expect{23, 4}})
        EXPECT_EQ(title.at(Row{e.row}, Column{4}).attribute, e.attribute) << e.row;
}

TEST(Disclaimer, OtherKeysAskAgainAloneAtTheTop) {
    GuideRun run;
    run.device.type("");  // the first key comes once the program waits
    run.device.type("x");
    run.device.type({Key::named(KeyName::Up)});
    run.device.type("N");
    run.device.type("k");
    ASSERT_TRUE(run.flow());
    ASSERT_EQ(run.device.frames.size(), 4u);  // title, again after x, again after Up, closing
    for (std::size_t n : {1u, 2u}) {
        const ScreenState& again = run.frame(n);
        SCOPED_TRACE(testing_support::screen_rows(again));
        EXPECT_EQ(row_text(again, 1).substr(0, kDisclaimer1.size()), kDisclaimer1);
        EXPECT_EQ(row_text(again, 2).substr(0, kDisclaimer2.size()), kDisclaimer2);
        EXPECT_EQ(again.at(Row{1}, Column{5}).attribute, 4);
        EXPECT_EQ(row_trimmed(again, 3), "");
        EXPECT_EQ(again.cursor().row, Row{3});
        EXPECT_EQ(again.cursor().column, Column{1});
    }
}

TEST(Closing, NoLeadsStraightToTheClosingScreenAndAnyKeyEnds) {
    for (const char* keys : {"N", "n"}) {
        GuideRun run;
        run.device.type("");  // the first key comes once the program waits
        run.device.type(keys);
        run.device.type({Key::named(KeyName::F5)});
        ASSERT_TRUE(run.flow());
        ASSERT_EQ(run.device.frames.size(), 2u);
        const ScreenState& closing = run.frame(1);
        SCOPED_TRACE(testing_support::screen_rows(closing));
        const std::pair<int, std::string> rows[] = {
            {1, ""},
            {2, texts::kBoardName},
            {3, texts::kSupportBoard},
            {4, ""},
            {5, texts::kQuestions},
            {6, ""},
            {11, ""},
            {14, right_trimmed(texts::kReturnToDos)},
        };
        for (const auto& [row, text] : rows) EXPECT_EQ(row_trimmed(closing, row), text) << row;
        EXPECT_EQ(row_text(closing, 7).substr(0, texts::kContact.size()), texts::kContact);
        const std::string contact = trim(row_text(closing, 7));
        EXPECT_EQ(contact.substr(contact.size() - texts::kSysOp.size()), texts::kSysOp);
        EXPECT_EQ(row_text(closing, 8).substr(0, 14).find_first_not_of(' '), 13u);
        EXPECT_EQ(row_text(closing, 9).substr(0, 14).find_first_not_of(' '), 13u);
        EXPECT_EQ(row_text(closing, 10).substr(0, texts::kBoardPhone.size()), texts::kBoardPhone);
        EXPECT_EQ(closing.at(Row{2}, Column{2}).attribute, 14);
        EXPECT_EQ(closing.at(Row{5}, Column{4}).attribute, 6);
        EXPECT_EQ(closing.at(Row{14}, Column{2}).attribute, 15);
        EXPECT_EQ(closing.cursor().row, Row{15});
        // The end keeps the closing screen and shows the cursor below it.
        EXPECT_TRUE(run.device.finished_with_screen);
        EXPECT_EQ(row_trimmed(run.device.final_screen, 14), right_trimmed(texts::kReturnToDos));
        EXPECT_TRUE(run.device.final_screen.cursor_visible());
        EXPECT_EQ(run.device.final_screen.cursor().row, Row{15});
        EXPECT_EQ(run.device.keys_left(), 0u);
        EXPECT_EQ(run.device.output, "");
    }
}

// No key is typed and the input is no terminal, so the first read meets the end of the input. That
// ends the program at the question, without the closing screen.
TEST(Stream, EndOfInputAtTheFirstQuestionWritesOnlyTheTitle) {
    GuideRun run(MemoryDevice::Options{.input_is_terminal = false, .output_is_terminal = false});
    ASSERT_TRUE(run.flow());
    EXPECT_EQ(run.device.output.substr(0, 6), "\r\n\r\n\r\n");
    const std::string tail = kDisclaimer1 + "\r\n" + kDisclaimer2 + "\r\n";
    // Has to stop the test here: with less output than the tail, the unsigned subtraction below
    // would wrap around.
    ASSERT_GE(run.device.output.size(), tail.size());
    EXPECT_EQ(run.device.output.substr(run.device.output.size() - tail.size()), tail);
}

TEST(Stream, NoThenLineFeedEndsAfterTheClosingScreen) {
    GuideRun run(MemoryDevice::Options{.input_is_terminal = false, .output_is_terminal = false});
    run.device.type("N\n");
    ASSERT_TRUE(run.flow());
    const std::string tail = texts::kReturnToDos + "\r\n";
    EXPECT_EQ(run.device.output.substr(run.device.output.size() - tail.size()), tail);
    EXPECT_EQ(run.device.keys_left(), 0u);
}

TEST(MiniGuideKeys, StepAndWrapInTheirOwnOrder) {
    // Selections are listed as border background, border foreground, menu background, menu
    // foreground. The keys go foreground first, so A and B change the second and first value, C
    // and D the fourth and third.
    struct Case {
        const char* name;
        Selections before;
        const char* key;
        Selections after;
    };
    // A key adds 1, and a value is then set to 0 only if it equals its wrap value exactly, 16 for
    // a foreground and 8 for a background. So 15 goes to 16 and on to 0, while 15.5 goes to 16.5,
    // steps over the limit and stays.
    const Case cases[] = {
        {"A steps the border foreground", {0, 3, 0, 0}, "a", {0, 4, 0, 0}},
        {"A wraps 15 to 0", {0, 15, 0, 0}, "A", {0, 0, 0, 0}},
        {"b wraps 7 to 0", {7, 0, 0, 0}, "b", {0, 0, 0, 0}},
        {"c wraps 15 to 0", {0, 0, 0, 15}, "c", {0, 0, 0, 0}},
        {"D wraps 7 to 0", {0, 0, 7, 0}, "D", {0, 0, 0, 0}},
        {"x changes nothing", {1, 2, 3, 4}, "x", {1, 2, 3, 4}},
        {"Enter changes nothing", {1, 2, 3, 4}, "\r", {1, 2, 3, 4}},
        {"digits change nothing", {1, 2, 3, 4}, "5", {1, 2, 3, 4}},
        {"S changes nothing", {1, 2, 3, 4}, "S", {1, 2, 3, 4}},
        {"14.5 steps without wrapping", {0, 14.5f, 0, 0}, "A", {0, 15.5f, 0, 0}},
        {"15.5 steps to 16.5", {0, 15.5f, 0, 0}, "a", {0, 16.5f, 0, 0}},
        {"6.5 as a background", {0, 0, 6.5f, 0}, "d", {0, 0, 7.5f, 0}},
        // The wrap test is made on every key: a value typed as 16 at no limit would not pass
        // the menu, but one that is already at its wrap value starts again on any key.
        {"wrap tested on any key", {8, 16, 8, 16}, "x", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Selections s = c.before;
        guide::apply_guide_key(s, c.key);
        EXPECT_EQ(s.border_background, c.after.border_background) << c.name;
        EXPECT_EQ(s.border_foreground, c.after.border_foreground) << c.name;
        EXPECT_EQ(s.menu_background, c.after.menu_background) << c.name;
        EXPECT_EQ(s.menu_foreground, c.after.menu_foreground) << c.name;
    }
}

TEST(MiniGuide, SwatchLinesShowTheSelectionsOverAll44Characters) {
    GuideRun run;
    Selections s{1, 15, 4, 14};
    std::string key;
    run.device.type("");  // the first key comes once the program waits
    run.device.type("a");
    run.device.type("q");
    run.console.set_colors(7, 0);
    EXPECT_EQ(guide::show_mini_guide(run.console, s, key), ScreenId::AnotherMenu);
    EXPECT_EQ(key, "q");
    ASSERT_EQ(run.device.frames.size(), 2u);
    const ScreenState& first = run.frame(0);
    SCOPED_TRACE(testing_support::screen_rows(first));
    EXPECT_EQ(row_trimmed(first, 1), texts::kMiniGuideTitle);
    // The swatch texts end in their colors' blanks; the row goes on blank in the screen's.
    EXPECT_EQ(row_text(first, 3).substr(0, texts::kBorderSwatch.size() + 1), texts::kBorderSwatch + " ");
    EXPECT_EQ(row_text(first, 4).substr(0, texts::kMenuSwatch.size() + 1), texts::kMenuSwatch + " ");
    for (int column = 1; column <= 44; ++column) {
        EXPECT_EQ(first.at(Row{3}, Column{column}).attribute, 0x1F) << column;
        EXPECT_EQ(first.at(Row{4}, Column{column}).attribute, 0x4E) << column;
    }
    EXPECT_EQ(first.at(Row{3}, Column{45}).attribute, 0x07);
    EXPECT_EQ(row_trimmed(first, 8), texts::kGuideKeys[0]);
    EXPECT_EQ(row_trimmed(first, 9), texts::kGuideKeys[1]);
    EXPECT_EQ(row_text(first, 10).substr(0, texts::kGuideKeys[2].size()), texts::kGuideKeys[2]);
    EXPECT_EQ(first.at(Row{8}, Column{2}).attribute, 7);
    // "a" wrapped 15 to 0: black on blue.
    EXPECT_EQ(run.frame(1).at(Row{3}, Column{10}).attribute, 0x10);
    EXPECT_EQ(s.border_foreground, 0);
}

TEST(MiniGuide, FractionsGiveBlinkingAndOutOfRangeCodes) {
    GuideRun run;
    Selections s{0, 14.5f, 6.5f, 7};
    std::string key;
    run.device.type("");  // the first key comes once the program waits
    run.device.type("a");
    run.device.type("a");
    run.device.type("d");
    run.device.type("s");
    EXPECT_EQ(guide::show_mini_guide(run.console, s, key), ScreenId::SampleMenu);
    // 14.5 -> code 14; 15.5 -> 16 (black, blinking); 16.5 -> 16.
    const std::uint8_t expected_border[] = {0x0E, 0x80, 0x80, 0x80};
    // 6.5 -> background 6; after "d" 7.5 -> 8, shown as 0.
    const std::uint8_t expected_menu_background[] = {0x60, 0x60, 0x60, 0x00};
    // Frame n shows the values before key n is applied: 14.5, 15.5, 16.5 and 16.5 for the border.
    // Halves round to the even number, and code 16 leaves foreground 0 with the blink bit, hence
    // 0x80.
    for (std::size_t n = 0; n < 4; ++n) {
        EXPECT_EQ(run.frame(n).at(Row{3}, Column{2}).attribute, expected_border[n]) << n;
        EXPECT_EQ(run.frame(n).at(Row{4}, Column{2}).attribute & 0x70, expected_menu_background[n]) << n;
    }
    // Rounding touches only the color on the screen; the stored value keeps its fraction, 14.5 + 1
    // + 1.
    EXPECT_EQ(s.border_foreground, 16.5f);
    EXPECT_EQ(s.menu_background, 7.5f);
}

TEST(SampleMenu, PictureNumbersAndReturnQuestion) {
    GuideRun run;
    const Selections s{1, 15, 4, 14};
    std::string answer;
    run.device.type("");  // the first key comes once the program waits
    run.device.type("y");
    run.console.set_colors(7, 0);
    EXPECT_EQ(guide::show_sample_menu(run.console, s, answer), ScreenId::MiniGuide);
    const ScreenState& shown = run.frame(0);
    SCOPED_TRACE(testing_support::screen_rows(shown));
    const std::uint8_t border = 0x1F, menu = 0x4E, shadow = 0x00;
    // Lines 2-9 of the mock-up, columns 1-77.
    auto expected = [&](int line, int column) -> std::uint8_t {
        if (line == 2 || line == 9) return border;
        if (column <= 2 || column >= 76) return border;
        if (line == 3) return column <= 73 ? menu : border;
        if (line >= 4 && line <= 7) return column <= 73 ? menu : shadow;
        return column <= 4 ? border : shadow;  // line 8
    };
    for (int line = 2; line <= 9; ++line)
        for (int column = 1; column <= 77; ++column)
            ASSERT_EQ(shown.at(Row{line}, Column{column}).attribute, expected(line, column)) << line << "," << column;
    EXPECT_EQ(row_trimmed(shown, 1), "");
    EXPECT_EQ(row_text(shown, 2).substr(0, texts::kSampleTitle.size()), texts::kSampleTitle);
    for (std::size_t i = 0; i < texts::kSampleChoices.size(); ++i)
        EXPECT_EQ(row_text(shown, 4 + static_cast<int>(i)).substr(2, texts::kSampleChoices[i].size()), texts::kSampleChoices[i]);
    EXPECT_EQ(row_trimmed(shown, 10), "");
    const std::string& numbers = texts::kNumbersText;
    EXPECT_EQ(row_text(shown, 11).substr(0, numbers.size() + 14), numbers + " 1  15  4  14 ");
    EXPECT_EQ(shown.at(Row{11}, Column{2}).attribute, 11);
    EXPECT_EQ(shown.at(Row{11}, Column{static_cast<int>(numbers.size()) + 2}).attribute, 14);
    EXPECT_EQ(row_trimmed(shown, 12), right_trimmed(texts::kReturnQuestion));
    EXPECT_EQ(shown.at(Row{12}, Column{2}).attribute, 7);
    EXPECT_EQ(shown.cursor().row, Row{13});
}

TEST(SampleMenu, AllBlackShowsOnlyTheLinesBelowAndFractionsAsStored) {
    GuideRun run(MemoryDevice::Options{.input_is_terminal = false, .output_is_terminal = false});
    std::string answer;
    run.device.type("Nn");
    EXPECT_EQ(guide::show_sample_menu(run.console, Selections{0, 0, 0, 0}, answer), ScreenId::AnotherMenu);
    const std::string numbers = texts::kNumbersText + " 0  0  0  0 \r\n";
    EXPECT_NE(run.device.output.find(numbers), std::string::npos);
    run.device.output.clear();
    EXPECT_EQ(guide::show_sample_menu(run.console, Selections{6.5f, 0, 0, 0}, answer), ScreenId::AnotherMenu);
    EXPECT_NE(run.device.output.find(texts::kNumbersText + " 6.5  0  0  0 \r\n"), std::string::npos);
}

TEST(AnotherMenu, QuestionStandsBelowWhatIsOnTheScreen) {
    GuideRun run;
    Selections s{1, 15, 4, 14};
    guide::GuideState state{s, "", ""};
    run.device.type("");  // the first key comes once the program waits
    run.device.type("q");
    run.device.type("Y");
    run.console.set_colors(7, 0);
    ScreenId step = guide::run_step(run.console, state, ScreenId::MiniGuide);
    ASSERT_EQ(step, ScreenId::AnotherMenu);
    EXPECT_EQ(guide::run_step(run.console, state, step), ScreenId::ColorMenu);
    EXPECT_EQ(row_trimmed(run.device.frames.back(), 11), right_trimmed(texts::kAnotherMenu));
    EXPECT_EQ(run.device.frames.back().at(Row{11}, Column{2}).attribute, 7);
    EXPECT_EQ(state.answer, "Y");
    EXPECT_EQ(state.guide_key, "q");
}

}  // namespace
