// The color guide's screens in the real program, in a pseudo-terminal and read back through a
// terminal emulator: the color options menu and its prompts, the incorrect-selection pause,
// the mini color guide's swatches and stepping keys, and the sample menu with its shadow and
// numbers, down to the end of the run. Every cell is judged as a person sees it: its glyph,
// its colors and whether it blinks.
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/syscall.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include "terminal/cp437.h"
#include "support/process_state.h"
#include "support/pty_run.h"
#include "support/screen_texts.h"
#include "support/vterm_screen.h"

namespace {

using testing_support::shows_text;

using testing_support::bytes_read;
using testing_support::ended_with_status_0;
using testing_support::PtyRun;
using testing_support::terminal_settings_change;
using testing_support::TerminalCell;
using testing_support::VtermScreen;
using testing_support::waits_without_time_limit;

namespace texts = testing_support::texts;

// The default terminal's colors.
constexpr auto kColors = testing_support::kDefaultColors;

// PC colors by the names the menus give them.
constexpr int kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kBrown = 6, kWhite = 7, kBrightCyan = 11,
              kPink = 13, kYellow = 14, kBrightWhite = 15;

// A run of cells as the screen should show it: code page 437 text in one look.
struct Look {
    int foreground;  // PC color 0-15
    int background;  // PC color 0-7
    bool blink = false;
};

struct Segment {
    std::string text;  // code page 437
    Look look;
};

// A screen row from column 1; the cells after its segments must be blank on black.
struct Row {
    int row;
    std::vector<Segment> segments;
};

Row line(int row, std::string text, Look look) { return {row, {{std::move(text), look}}}; }

std::string times(char c, int count) { return std::string(static_cast<std::size_t>(count), c); }

bool same_look(const VtermScreen& screen, const TerminalCell& cell, std::uint8_t code, const Look& look) {
    if (cell.reverse || !screen.color_shows(cell.background, look.background, kColors)) return false;
    // Only the background of a blank shows: its foreground and blinking are not seen.
    if (code == ' ') return cell.text == U" ";
    return cell.text == std::u32string(1, terminal::cp437_to_unicode(code)) && !cell.bold && !cell.underline &&
           cell.blink == look.blink && screen.color_shows(cell.foreground, look.foreground, kColors);
}

std::string describe_look(std::uint8_t code, const Look& look) {
    std::ostringstream out;
    out << "code " << int{code} << " in PC color " << look.foreground << " on " << look.background
        << (look.blink ? " blinking" : "");
    return out.str();
}

// What differs between the screen and the rows expected on it; every other row must be blank
// on black. One line per row that differs; empty when the screen is as expected.
std::string screen_differences(const VtermScreen& screen, const std::vector<Row>& expected) {
    std::ostringstream out;
    for (int row = 1; row <= screen.rows(); ++row) {
        std::vector<std::pair<std::uint8_t, Look>> cells;
        for (const Row& r : expected) {
            if (r.row != row) continue;
            for (const Segment& segment : r.segments) {
                for (char c : segment.text) cells.emplace_back(static_cast<std::uint8_t>(c), segment.look);
            }
        }
        cells.resize(static_cast<std::size_t>(screen.columns()), {' ', Look{kWhite, kBlack}});
        for (int column = 1; column <= screen.columns(); ++column) {
            const auto& [code, look] = cells[static_cast<std::size_t>(column - 1)];
            if (!same_look(screen, screen.cell(row, column), code, look)) {
                out << "row " << row << " \"" << screen.row_text(row) << "\": " << screen.describe(row, column)
                    << (screen.cell(row, column).blink ? "" : " steady") << ", expected " << describe_look(code, look)
                    << "\n";
                break;  // one cell per row says enough
            }
        }
    }
    return out.str();
}

std::vector<Row> operator+(std::vector<Row> a, const std::vector<Row>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// --- the screens ---------------------------------------------------------------------------

constexpr Look kBrownOnBlack{kBrown, kBlack}, kBrightCyanOnBlack{kBrightCyan, kBlack}, kPinkOnBlack{kPink, kBlack},
    kYellowOnBlack{kYellow, kBlack}, kWhiteOnBlack{kWhite, kBlack};

std::vector<Row> menu_screen() {
    return {
        line(2, texts::kMenuTitle, kBrownOnBlack),
        line(4, texts::kBackgroundBoxTop, kBrightCyanOnBlack),
        line(5, texts::kBoxEmpty, kBrightCyanOnBlack),
        line(6, texts::kBackgroundColors[0], kBrightCyanOnBlack),
        line(7, texts::kBackgroundColors[1], kBrightCyanOnBlack),
        line(8, texts::kBoxEmpty, kBrightCyanOnBlack),
        line(9, texts::kBoxBottom, kBrightCyanOnBlack),
        line(11, texts::kForegroundBoxTop, kPinkOnBlack),
        line(12, texts::kBoxEmpty, kPinkOnBlack),
        line(13, texts::kForegroundColors[0], kPinkOnBlack),
        line(14, texts::kForegroundColors[1], kPinkOnBlack),
        line(15, texts::kForegroundColors[2], kPinkOnBlack),
        line(16, texts::kForegroundColors[3], kPinkOnBlack),
        line(17, texts::kBoxEmpty, kPinkOnBlack),
        line(18, texts::kBoxBottom, kPinkOnBlack),
    };
}

const auto& kPrompts = texts::kPrompts;
// Background prompts in bright cyan, foreground prompts in pink.
constexpr Look kPromptLooks[4] = {kBrightCyanOnBlack, kPinkOnBlack, kBrightCyanOnBlack, kPinkOnBlack};

// Prompt `index` (0-3) with what was typed at it, on `row`.
Row prompt_row(int row, int index, const std::string& typed = "") {
    return line(row, kPrompts[static_cast<std::size_t>(index)] + typed, kPromptLooks[index]);
}

// The look of a selection pair on the screen, from the color codes the guide hands the console.
Look look_of_codes(int foreground_code, int background_code) {
    return {foreground_code % 16, background_code % 8, foreground_code >= 16};
}

std::vector<Row> mini_guide_screen(Look border, Look menu) {
    return {
        line(1, texts::kMiniGuideTitle, kBrownOnBlack),
        line(3, texts::kBorderSwatch, border),
        line(4, texts::kMenuSwatch, menu),
        line(8, texts::kGuideKeys[0], kWhiteOnBlack),
        line(9, texts::kGuideKeys[1], kWhiteOnBlack),
        line(10, texts::kGuideKeys[2], kWhiteOnBlack),
    };
}

constexpr int kReturnQuestionRow = 12;

// The mock-up on lines 2 to 9, its shadow black on black, then the numbers and the question.
std::vector<Row> sample_screen(Look border, Look menu, const std::string& numbers) {
    const Look shadow{kBlack, kBlack};
    const std::string body(71, ' ');
    auto body_line = [&](int row, const std::string& text) {
        return Row{row, {{"  ", border}, {text, menu}, {"  ", shadow}, {"  ", border}}};
    };
    return {
        line(2, texts::kSampleTitle, border),
        Row{3, {{"  ", border}, {body, menu}, {"    ", border}}},
        body_line(4, texts::kSampleChoices[0]),
        body_line(5, texts::kSampleChoices[1]),
        body_line(6, texts::kSampleChoices[2]),
        body_line(7, body),
        Row{8, {{"    ", border}, {body, shadow}, {"  ", border}}},
        line(9, times(' ', 77), border),
        Row{11, {{texts::kNumbersText, kBrightCyanOnBlack}, {numbers, kYellowOnBlack}}},
        line(kReturnQuestionRow, texts::kReturnQuestion, kWhiteOnBlack),
    };
}

std::vector<Row> incorrect_selection_screen() {
    return {
        line(4, texts::kIncorrectSelection, kYellowOnBlack),
        line(5, texts::kStartAgain, kYellowOnBlack),
    };
}

// --- running the program -------------------------------------------------------------------

// Waits until the screen is as expected, with the cursor where it should be; on time-out the
// test learns what still differs.
::testing::AssertionResult shows(PtyRun& run, const std::vector<Row>& expected, int cursor_row = 0,
                                 int cursor_column = 0, bool cursor_visible = false) {
    auto differences = [&](const VtermScreen& s) {
        std::string out = screen_differences(s, expected);
        if (cursor_row != 0 && (s.cursor_row() != cursor_row || s.cursor_column() != cursor_column))
            out += "cursor at (" + std::to_string(s.cursor_row()) + "," + std::to_string(s.cursor_column()) +
                   "), expected (" + std::to_string(cursor_row) + "," + std::to_string(cursor_column) + ")\n";
        if (s.cursor_visible() != cursor_visible)
            out += std::string("cursor ") + (s.cursor_visible() ? "shown" : "hidden") + "\n";
        return out;
    };
    if (run.wait_for([&](const VtermScreen& s) { return differences(s).empty(); }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "judged in " << testing_support::describe(kColors)
                                         << ", the screen differs:\n"
                                         << differences(run.screen()) << testing_support::screen_report(run);
}

// Prompt `prompt` (0-3) waits for typing with the cursor shown right after it.
::testing::AssertionResult asks(PtyRun& run, const std::vector<Row>& expected, int row, std::size_t prompt = 0) {
    return shows(run, expected, row, texts::typing_column(prompt), true);
}

// From the start to the first prompt of the color options menu.
::testing::AssertionResult at_color_menu(PtyRun& run) {
    if (auto asked = shows_text(run, 23, texts::kDisclaimer2); !asked) return asked;
    run.send("y");
    return asks(run, menu_screen() + std::vector<Row>{prompt_row(20, 0)}, 20);
}

// Answers the four prompts, one at a time, and waits for the mini color guide. With
// `first_typed` the first answer already stands at its prompt and only needs its Enter.
::testing::AssertionResult answer_all(PtyRun& run, const std::vector<std::string>& answers, Look border, Look menu,
                                      bool first_typed = false) {
    std::vector<Row> rows = menu_screen();
    for (int i = 0; i < 4; ++i) {
        run.send((i == 0 && first_typed ? "" : answers[static_cast<std::size_t>(i)]) + "\r");
        if (i == 3) break;
        rows.push_back(prompt_row(20 + i, i, answers[static_cast<std::size_t>(i)]));
        if (auto next = asks(run, rows + std::vector<Row>{prompt_row(21 + i, i + 1)}, 21 + i, static_cast<std::size_t>(i + 1));
            !next)
            return next << "at prompt " << i + 2;
    }
    return shows(run, mini_guide_screen(border, menu));
}

// --- the color options menu ----------------------------------------------------------------

TEST(ColorMenu, ShowsItsBoxesAndAsksTheFourPromptsInTurn) {
    PtyRun run;
    ASSERT_TRUE(at_color_menu(run));
    EXPECT_EQ(run.screen().cursor_shape(), testing_support::TerminalCursorShape::Underline);

    run.send("7");
    ASSERT_TRUE(shows(run, menu_screen() + std::vector<Row>{prompt_row(20, 0, "7")}, 20, texts::typing_column() + 1, true));
    // 7 and 15 are the limits themselves: accepted.
    ASSERT_TRUE(answer_all(run, {"7", "15", "7", "15"}, look_of_codes(15, 7), look_of_codes(15, 7), true));
    EXPECT_FALSE(run.screen().cursor_visible());
}

TEST(ColorMenu, TextThatIsNoNumberIsAnsweredWithRedoFromStartAndNotStored) {
    PtyRun run;
    ASSERT_TRUE(at_color_menu(run));
    run.send("abc\r");
    // The row under the line is passed over, the message stands below it, then the prompt again.
    ASSERT_TRUE(asks(run,
                     menu_screen() + std::vector<Row>{prompt_row(20, 0, "abc"), line(22, texts::kRedoFromStart, kBrightCyanOnBlack),
                                                      prompt_row(23, 0)},
                     23));
    run.send("3\r");
    ASSERT_TRUE(asks(run,
                     menu_screen() + std::vector<Row>{prompt_row(20, 0, "abc"), line(22, texts::kRedoFromStart, kBrightCyanOnBlack),
                                                      prompt_row(23, 0, "3"), prompt_row(24, 1)},
                     24, 1));
    // The next prompts scroll the window; the guide then shows what was accepted.
    run.send("14\r1\r15\r");
    ASSERT_TRUE(shows(run, mini_guide_screen(look_of_codes(14, 3), look_of_codes(15, 1))));
}

struct Rejection {
    const char* name;
    std::string answers;  // typed in one go, each ended by Enter
};

void PrintTo(const Rejection& c, std::ostream* out) { *out << c.name; }

class AboveTheLimit : public ::testing::TestWithParam<Rejection> {};

TEST_P(AboveTheLimit, PausesThenAsksAllFourAgain) {
    PtyRun run;
    ASSERT_TRUE(at_color_menu(run));
    run.send(GetParam().answers);
    ASSERT_TRUE(shows(run, incorrect_selection_screen()));

    run.send("\r");
    ASSERT_TRUE(asks(run, menu_screen() + std::vector<Row>{prompt_row(20, 0)}, 20));
    ASSERT_TRUE(answer_all(run, {"1", "0", "2", "3"}, look_of_codes(0, 1), look_of_codes(3, 2)));
}

INSTANTIATE_TEST_SUITE_P(Answers, AboveTheLimit,
                         ::testing::Values(Rejection{"EightAtTheFirst", "8\r"}, Rejection{"AHalfAboveSeven", "7.5\r"},
                                           Rejection{"SixteenAtTheSecond", "3\r16\r"},
                                           Rejection{"SixteenAtTheFourth", "3\r14\r1\r16\r"}),
                         [](const ::testing::TestParamInfo<Rejection>& info) { return std::string(info.param.name); });

// --- the mini color guide and the sample menu ----------------------------------------------

TEST(GuideAndSample, SwatchesStepTheSampleShowsThePictureAndTheRunEnds) {
    PtyRun run;
    ASSERT_TRUE(at_color_menu(run));
    // Yellow on cyan for the border, bright white on blue for the menu.
    ASSERT_TRUE(answer_all(run, {"3", "14", "1", "15"}, {kYellow, kCyan}, {kBrightWhite, kBlue}));
    EXPECT_FALSE(run.screen().cursor_visible());

    // A steps the border foreground: bright white on the same cyan.
    run.send("a");
    ASSERT_TRUE(shows(run, mini_guide_screen({kBrightWhite, kCyan}, {kBrightWhite, kBlue})));

    run.send("S");
    const auto sample = sample_screen({kBrightWhite, kCyan}, {kBrightWhite, kBlue}, " 3  15  1  15 ");
    ASSERT_TRUE(shows(run, sample));

    run.send("n");
    ASSERT_TRUE(shows(run, sample + std::vector<Row>{line(kReturnQuestionRow + 1, texts::kAnotherMenu, kWhiteOnBlack)}));

    run.send("n");
    ASSERT_TRUE(shows_text(run, 14, texts::kReturnToDos));
    EXPECT_EQ(run.screen().row_text(2).substr(0, texts::kBoardName.size()), texts::kBoardName);
    run.send("z");
    ASSERT_TRUE(ended_with_status_0(run));
    EXPECT_EQ(terminal_settings_change(run), "");
    EXPECT_TRUE(run.screen().cursor_visible());
}

TEST(GuideAndSample, ReturningFromTheSampleAndColoringAnotherMenu) {
    PtyRun run;
    ASSERT_TRUE(at_color_menu(run));
    ASSERT_TRUE(answer_all(run, {"3", "14", "1", "15"}, {kYellow, kCyan}, {kBrightWhite, kBlue}));
    run.send("s");
    ASSERT_TRUE(shows(run, sample_screen({kYellow, kCyan}, {kBrightWhite, kBlue}, " 3  14  1  15 ")));

    // Any key but N goes back to the guide, which steps on from where it was.
    run.send("y");
    ASSERT_TRUE(shows(run, mini_guide_screen({kYellow, kCyan}, {kBrightWhite, kBlue})));
    run.send("b");
    ASSERT_TRUE(shows(run, mini_guide_screen({kYellow, kRed}, {kBrightWhite, kBlue})));

    // Q: the question stands below the guide's last line.
    run.send("q");
    ASSERT_TRUE(shows(run, mini_guide_screen({kYellow, kRed}, {kBrightWhite, kBlue}) +
                               std::vector<Row>{line(11, texts::kAnotherMenu, kWhiteOnBlack)}));
    run.send("y");
    ASSERT_TRUE(asks(run, menu_screen() + std::vector<Row>{prompt_row(20, 0)}, 20));
    ASSERT_TRUE(answer_all(run, {"0", "2", "7", "0"}, {kGreen, kBlack}, {kBlack, kWhite}));
}

// A border foreground of 14.5 is shown as 14; stepped, its codes run 16, 16, 18: the colors 0,
// 0 and 2, blinking.
TEST(GuideAndSample, AFractionalForegroundStepsIntoBlinkingColors) {
    PtyRun run;
    ASSERT_TRUE(at_color_menu(run));
    const Look menu{kBrightWhite, kBlue};
    ASSERT_TRUE(answer_all(run, {"3", "14.5", "1", "15"}, look_of_codes(14, 3), menu));
    EXPECT_FALSE(run.screen().cell(3, 2).blink);

    run.send("a");  // 15.5, code 16
    ASSERT_TRUE(shows(run, mini_guide_screen(look_of_codes(16, 3), menu)));
    EXPECT_TRUE(run.screen().cell(3, 2).blink) << run.screen().describe(3, 2);

    run.send("as");  // 16.5, code 16 again: it never wraps
    ASSERT_TRUE(shows(run, sample_screen(look_of_codes(16, 3), menu, " 3  16.5  1  15 ")));

    run.send("y");
    ASSERT_TRUE(shows(run, mini_guide_screen(look_of_codes(16, 3), menu)));
    run.send("a");  // 17.5, code 18
    ASSERT_TRUE(shows(run, mini_guide_screen(look_of_codes(18, 3), menu)));
    run.send("s");
    ASSERT_TRUE(shows(run, sample_screen(look_of_codes(18, 3), menu, " 3  17.5  1  15 ")));
}

// --- an Esc at the end of a batch of keys --------------------------------------------------
// Pasting, tmux, ssh and a busy link deliver keys in batches; an Esc that ends one is still
// the Esc key once the wait for the rest of a sequence is over, and the next key is its own.



// Types `keys` in one write and waits until the program has read them all and has nothing
// left to wait for but the next key, as a person who pauses after typing them would.
::testing::AssertionResult type_and_pause(PtyRun& run, const std::string& keys) {
    const long long before = bytes_read(run.pid());
    run.send(keys);
    const auto deadline = std::chrono::steady_clock::now() + testing_support::kDefaultWait;
    while (std::chrono::steady_clock::now() < deadline && run.running()) {
        if (bytes_read(run.pid()) >= before + static_cast<long long>(keys.size()) && waits_without_time_limit(run.pid()))
            return ::testing::AssertionSuccess();
        run.wait_for([](const VtermScreen&) { return false; }, std::chrono::milliseconds(5));
    }
    return ::testing::AssertionFailure() << "the program did not settle after the keys";
}

TEST(EscAtTheEndOfABatch, AtAPromptItErasesTheTextAndTheNextKeyIsTyped) {
    PtyRun run;
    ASSERT_TRUE(at_color_menu(run));
    ASSERT_TRUE(type_and_pause(run, "12\x1b"));
    const std::vector<Row> menu = menu_screen();
    EXPECT_TRUE(shows(run, menu + std::vector<Row>{prompt_row(20, 0)}, 20, texts::typing_column(), true));
    const int bells = run.screen().bell_count();
    run.send("7");
    EXPECT_TRUE(shows(run, menu + std::vector<Row>{prompt_row(20, 0, "7")}, 20, texts::typing_column() + 1, true));
    EXPECT_EQ(run.screen().bell_count(), bells);
}

TEST(EscAtTheEndOfABatch, AtTheDisclaimerTheNextKeyIsNotLost) {
    PtyRun run;
    ASSERT_TRUE(shows_text(run, 23, texts::kDisclaimer2));
    ASSERT_TRUE(type_and_pause(run, "x\x1b"));
    run.send("y");
    EXPECT_TRUE(asks(run, menu_screen() + std::vector<Row>{prompt_row(20, 0)}, 20));
}

TEST(EscAtTheEndOfABatch, AtTheMiniGuideTheNextStepIsNotLost) {
    PtyRun run;
    ASSERT_TRUE(at_color_menu(run));
    ASSERT_TRUE(answer_all(run, {"0", "0", "0", "0"}, {kBlack, kBlack}, {kBlack, kBlack}));
    ASSERT_TRUE(type_and_pause(run, "A\x1b"));
    ASSERT_TRUE(type_and_pause(run, "B"));
    run.send("S");
    EXPECT_TRUE(shows(run, sample_screen(look_of_codes(1, 1), look_of_codes(0, 0), " 1  1  0  0 ")));
}

}  // namespace
