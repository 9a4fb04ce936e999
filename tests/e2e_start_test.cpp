// The real program in a pseudo-terminal, judged by what a person sees through a terminal
// emulator: the title screen, the disclaimer question, the closing screen and the ends.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/process_state.h"
#include "support/pty_run.h"
#include "support/screen_texts.h"
#include "support/screen_texts.h"
#include "support/vterm_screen.h"

namespace {

using testing_support::shows_text;

using testing_support::bytes_read;
using testing_support::ended_with_status_0;
using testing_support::PtyRun;
using testing_support::RunOptions;
using testing_support::terminal_settings_change;
using testing_support::VtermScreen;

using testing_support::seen;
namespace texts = testing_support::texts;

// The default terminal's colors.
constexpr auto kColors = testing_support::kDefaultColors;

// PC colors by the names the screens use.
constexpr int kBlack = 0, kCyan = 3, kRed = 4, kBrown = 6, kLightBlue = 9, kYellow = 14, kWhite = 15;

std::string trim_right(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// One row as a person should see it: its text from column 1 (UTF-8) and the color of every
// character on it that is not blank. Some rows hold a text of the program's own choosing (the
// maker's credit, the contact lines): then only the fixed part before it, and after it, is known.
struct ExpectedRow {
    int row;
    std::string text;
    int color;
    bool chosen_text_follows = false;
    std::string chosen_text_ends_with = {};
};

// What differs between the screen and the rows expected on it; every other row must be blank.
// Every cell must be on black and nothing may blink. Empty when the screen is as expected.
std::string screen_differences(const VtermScreen& screen, const std::vector<ExpectedRow>& expected) {
    std::ostringstream out;
    for (int row = 1; row <= screen.rows(); ++row) {
        const ExpectedRow* want = nullptr;
        for (const ExpectedRow& e : expected) {
            if (e.row == row) want = &e;
        }
        // A blank in a color can't be told from a full block in it, and is read as one.
        const std::string shown = trim_right(screen.seen_row_text(row, kBlack, kColors));
        if (!want) {
            if (!shown.empty()) out << "row " << row << " should be blank, shows \"" << shown << "\"\n";
        } else if (!want->chosen_text_follows) {
            if (shown != trim_right(want->text))
                out << "row " << row << " shows  \"" << shown << "\"\n       expected \"" << want->text << "\"\n";
        } else {
            const std::string& end = want->chosen_text_ends_with;
            const bool starts = shown.rfind(want->text, 0) == 0;
            const bool room = shown.size() > want->text.size() + end.size();
            const bool chosen_starts = room && shown[want->text.size()] != ' ';
            const bool ends = room && shown.compare(shown.size() - end.size(), end.size(), end) == 0;
            if (!starts || !chosen_starts || !ends)
                out << "row " << row << " shows \"" << shown << "\", expected \"" << want->text << "\" + a text"
                    << (end.empty() ? "" : " + \"" + end + "\"") << "\n";
        }
        for (int column = 1; column <= screen.columns(); ++column) {
            const testing_support::TerminalCell cell = screen.cell(row, column);
            const bool on_black = screen.color_shows(cell.background, kBlack, kColors);
            // Such a full block's color is its background, the black under it hidden.
            const bool seen_block = cell.glyph == U' ' && !cell.blink && !on_black;
            const bool background_ok = on_black || seen_block;
            const bool foreground_ok =
                !want || (seen_block ? screen.color_shows(cell.background, want->color, kColors)
                                     : cell.glyph == U' ' || screen.color_shows(cell.foreground, want->color, kColors));
            if (!background_ok || !foreground_ok || cell.blink) {
                out << "row " << row << ": " << screen.describe(row, column) << (cell.blink ? " blinking" : "")
                    << ", expected " << (want ? "PC color " + std::to_string(want->color) + " " : "")
                    << "on black, not blinking\n";
                break;  // one cell per row says enough
            }
        }
    }
    return out.str();
}


const std::string& kDisclaimer1 = texts::kDisclaimer1;
const std::string& kDisclaimer2 = texts::kDisclaimer2;

// The title screen once its 28 lines have scrolled the window five times: the blinking
// "QEX SOFTWARE" line and the empty lines around it are gone.
std::vector<ExpectedRow> title_screen() {
    std::vector<ExpectedRow> rows = {
        {1, seen(texts::kTitleShadeLine), kLightBlue},
        {2, seen(texts::kTitleLine), kLightBlue},
        {3, seen(texts::kTitleBlockLine), kLightBlue},
        {5, "   ", kBrown, true},
        {8, seen(texts::kIntroductionTop), kCyan},
    };
    int row = 9;
    for (const std::string& line : texts::introduction_lines()) rows.push_back({row++, seen("   \xBA" + line + "\xBA"), kCyan});
    rows.push_back({row++, seen(texts::kIntroductionBottom), kCyan});
    rows.push_back({row++, kDisclaimer1, kRed});
    rows.push_back({row++, kDisclaimer2, kRed});
    return rows;
}

std::vector<ExpectedRow> disclaimer_alone() { return {{1, kDisclaimer1, kRed}, {2, kDisclaimer2, kRed}}; }

constexpr int kClosingLastRow = 14;

std::vector<ExpectedRow> closing_screen() {
    return {
        {2, texts::kBoardName, kYellow},
        {3, texts::kSupportBoard, kYellow},
        {5, texts::kQuestions, kBrown},
        {7, texts::kContact, kBrown, true, texts::kSysOp},
        {8, std::string(13, ' '), kBrown, true},
        {9, std::string(13, ' '), kBrown, true},
        {10, texts::kBoardPhone, kBrown, true},
        {kClosingLastRow, texts::kReturnToDos, kWhite},
    };
}

// Waits until the screen is as expected; on time-out the test learns what still differs.
::testing::AssertionResult shows(PtyRun& run, const std::vector<ExpectedRow>& expected) {
    if (run.wait_for([&](const VtermScreen& s) { return screen_differences(s, expected).empty(); }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "judged in " << testing_support::describe(kColors)
                                         << ", the screen differs:\n"
                                         << screen_differences(run.screen(), expected)
                                         << testing_support::screen_report(run);
}

TEST(StartAndEnd, TitleScreenWaitsForTheDisclaimerWithTheCursorHidden) {
    PtyRun run;
    ASSERT_TRUE(shows(run, title_screen()));
    EXPECT_FALSE(run.screen().cursor_visible());
    EXPECT_TRUE(run.running());
}

// Keys that are neither yes nor no: the question is asked again on a cleared screen. Up is a
// key that produces no character; it must count as one answer, not as the bytes it arrives in.
class DisclaimerOtherAnswer : public ::testing::TestWithParam<const char*> {};

TEST_P(DisclaimerOtherAnswer, ClearsAndAsksAgainAtTheTop) {
    PtyRun run;
    ASSERT_TRUE(shows(run, title_screen()));
    run.send(GetParam());
    ASSERT_TRUE(shows(run, disclaimer_alone()));
    EXPECT_FALSE(run.screen().cursor_visible());
    // Still waiting at the question, nothing of the key left over: N takes it to the end.
    run.send("N");
    EXPECT_TRUE(shows(run, closing_screen()));
}

INSTANTIATE_TEST_SUITE_P(Keys, DisclaimerOtherAnswer, ::testing::Values("x", "\x1b[A"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "x" ? std::string("LetterX") : std::string("Up");
                         });

TEST(StartAndEnd, NoAtTheDisclaimerLeadsToTheClosingScreenAndAKeyEndsTheProgram) {
    PtyRun run;
    ASSERT_TRUE(shows(run, title_screen()));
    run.send("N");
    ASSERT_TRUE(shows(run, closing_screen()));
    EXPECT_FALSE(run.screen().cursor_visible());

    run.send("q");  // any key, not only Enter
    ASSERT_TRUE(ended_with_status_0(run));
    EXPECT_EQ(screen_differences(run.screen(), closing_screen()), "");
    EXPECT_TRUE(run.screen().cursor_visible());
    EXPECT_EQ(run.screen().cursor_row(), kClosingLastRow + 1);
    EXPECT_EQ(run.screen().cursor_column(), 1);
    EXPECT_EQ(terminal_settings_change(run), "");
}

TEST(StartAndEnd, TerminationSignalAtTheDisclaimerHandsTheTerminalBack) {
    PtyRun run;
    ASSERT_TRUE(shows(run, title_screen()));
    run.kill(SIGTERM);
    ASSERT_TRUE(ended_with_status_0(run));
    EXPECT_TRUE(run.screen().cursor_visible());
    EXPECT_EQ(terminal_settings_change(run), "");
}

std::string temporary_path(const std::string& name) {
    return ::testing::TempDir() + "tmg_" + std::to_string(::getpid()) + "_" + name;
}

// Keys from a file, the screen on the terminal: the file's N answers the disclaimer and its line
// feed the closing pause.
TEST(StartAndEnd, KeysFromAFileDriveTheScreenOnTheTerminal) {
    const std::string keys = temporary_path("keys");
    std::ofstream(keys, std::ios::binary) << "N\n";
    RunOptions options;
    options.stdin_path = keys;
    PtyRun run(options);
    ASSERT_TRUE(ended_with_status_0(run));
    EXPECT_EQ(screen_differences(run.screen(), closing_screen()), "");
    EXPECT_TRUE(run.screen().cursor_visible());
    EXPECT_EQ(terminal_settings_change(run), "");
    std::remove(keys.c_str());
}

// Standard output into a file, keys from the terminal: the texts go into the file with their
// line ends, and the terminal is still handed back as it was.
TEST(StartAndEnd, OutputToAFileWithKeysFromTheTerminal) {
    const std::string output = temporary_path("output");
    RunOptions options;
    options.stdout_path = output;
    PtyRun run(options);
    run.send("Nq");  // typed ahead: the disclaimer takes the N, the closing pause the q
    ASSERT_TRUE(ended_with_status_0(run));
    EXPECT_EQ(terminal_settings_change(run), "");

    std::ifstream file(output, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written.rfind("\r\n\r\n\r\n" + texts::kQexSoftware + "\r\n", 0), 0u) << testing_support::readable_lines(written);
    EXPECT_NE(written.find("\r\n" + kDisclaimer2 + "\r\n\r\n" + texts::kBoardName + "\r\n"), std::string::npos)
        << testing_support::readable_lines(written);
    const std::string last = "\r\n\r\n\r\n" + texts::kReturnToDos + "\r\n";
    EXPECT_TRUE(written.size() >= last.size() && written.compare(written.size() - last.size(), last.size(), last) == 0)
        << testing_support::readable_lines(written);
    std::remove(output.c_str());
}

// --- a terminal too small for the screen ----------------------------------------------------

// Every row of the terminal, trimmed, joined by blanks: the notice as one reads it.
std::string words_shown(const VtermScreen& screen) {
    std::string text;
    for (int row = 1; row <= screen.rows(); ++row) {
        std::string line = screen.row_text(row);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) text += (text.empty() ? "" : " ") + line;
    }
    return text;
}

bool notice_says(const VtermScreen& screen, const std::string& words) {
    return words_shown(screen).find(words) != std::string::npos;
}


// Types `keys` and waits until the program has read them all.
::testing::AssertionResult type_and_wait_until_read(PtyRun& run, const std::string& keys) {
    const long long before = bytes_read(run.pid());
    run.send(keys);
    const auto deadline = std::chrono::steady_clock::now() + testing_support::kDefaultWait;
    while (std::chrono::steady_clock::now() < deadline && run.running()) {
        if (bytes_read(run.pid()) >= before + static_cast<long long>(keys.size())) return ::testing::AssertionSuccess();
        run.wait_for([](const VtermScreen&) { return false; }, std::chrono::milliseconds(5));
    }
    return ::testing::AssertionFailure() << "the program did not read the keys";
}

RunOptions sized(int rows, int columns) {
    RunOptions options;
    options.rows = rows;
    options.columns = columns;
    return options;
}

TEST(TooSmallTerminal, TheNoticeNamesBothSizesInWholeWordsAndTheWayOut) {
    PtyRun run(sized(20, 60));
    ASSERT_TRUE(run.wait_for([](const VtermScreen& s) { return notice_says(s, "to end."); })) << words_shown(run.screen());
    EXPECT_TRUE(notice_says(run.screen(), "This terminal is 60x20. The screen needs 80x24 or larger, or a start at "
                                          "exactly 40 columns. Please enlarge the terminal, or press Ctrl+C to end."))
        << words_shown(run.screen());
    EXPECT_FALSE(run.screen().cursor_visible());
}

TEST(TooSmallTerminal, KeysTypedWhileItShowsAreDroppedNotKeptForLater) {
    PtyRun run(sized(20, 60));
    ASSERT_TRUE(run.wait_for([](const VtermScreen& s) { return notice_says(s, "60x20"); }));
    // N would lead to the closing screen and the next key would end it.
    ASSERT_TRUE(type_and_wait_until_read(run, "Nx"));
    run.resize(25, 80);
    ASSERT_TRUE(shows_text(run, 23, kDisclaimer2)) << "the disclaimer did not come back";
    run.send("N");
    ASSERT_TRUE(shows_text(run, 14, texts::kReturnToDos));
    run.send("\r");
    ASSERT_TRUE(ended_with_status_0(run));
    EXPECT_EQ(terminal_settings_change(run), "");
}

// Ctrl+C, which the notice offers, ends the program at once and in order, also at a number
// prompt, where it would otherwise break off with a key wait; so does an end signal.
struct EndAtTheNotice {
    const char* name;
    int rows, columns;
    bool at_prompt;       // shrunk while a number is typed at the first prompt
    int signal;           // 0: Ctrl+C is typed
};

void PrintTo(const EndAtTheNotice& end, std::ostream* out) { *out << end.name; }

class EndWhileTooSmall : public ::testing::TestWithParam<EndAtTheNotice> {};

TEST_P(EndWhileTooSmall, EndsAtOnceWithStatus0AndNoKeyWait) {
    const EndAtTheNotice& end = GetParam();
    PtyRun run(end.at_prompt ? RunOptions{} : sized(end.rows, end.columns));
    if (end.at_prompt) {
        ASSERT_TRUE(shows_text(run, 23, kDisclaimer2));
        run.send("y");
        ASSERT_TRUE(shows_text(run, 20, texts::kFirstPrompt));
        run.send("12");
        ASSERT_TRUE(shows_text(run, 20, texts::kFirstPrompt + "12"));
        run.resize(end.rows, end.columns);
    }
    // Something of the notice shows, however small the terminal.
    ASSERT_TRUE(run.wait_for([](const VtermScreen& s) { return notice_says(s, "8"); })) << words_shown(run.screen());
    if (end.signal != 0) {
        run.kill(end.signal);
    } else {
        run.send("\x03");
    }
    ASSERT_TRUE(ended_with_status_0(run));
    EXPECT_EQ(terminal_settings_change(run), "");
    EXPECT_TRUE(run.screen().cursor_visible());
    EXPECT_EQ(run.received().find(texts::kHitAnyKey), std::string::npos);
    EXPECT_EQ(run.received().find(texts::kBreak), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EndWhileTooSmall,
    ::testing::Values(EndAtTheNotice{"CtrlCOneCell", 1, 1, false, 0}, EndAtTheNotice{"CtrlCTenByThree", 3, 10, false, 0},
                      EndAtTheNotice{"CtrlCSixtyByTwenty", 20, 60, false, 0},
                      EndAtTheNotice{"CtrlCOneRowShort", 23, 80, false, 0},
                      EndAtTheNotice{"CtrlCAtAPrompt", 20, 60, true, 0},
                      EndAtTheNotice{"TermAtAPrompt", 20, 60, true, SIGTERM},
                      EndAtTheNotice{"HangUpOneCell", 1, 1, false, SIGHUP}),
    [](const auto& info) { return std::string(info.param.name); });

// Started at 40 columns the program uses the narrow screen; too small for that, it asks for
// its width and offers no other.
TEST(TooSmallTerminal, TheNarrowScreenAsksFor40Columns) {
    PtyRun run(sized(25, 40));
    // The question's line wraps at the 40th column.
    const std::string question_end(testing_support::trimmed(kDisclaimer2.substr(40)));
    ASSERT_TRUE(shows_text(run, 23, question_end));
    run.resize(20, 30);
    ASSERT_TRUE(run.wait_for([](const VtermScreen& s) { return notice_says(s, "to end."); })) << words_shown(run.screen());
    EXPECT_TRUE(notice_says(run.screen(), "This terminal is 30x20. The screen needs 40x24 or larger."))
        << words_shown(run.screen());
    run.resize(25, 40);
    ASSERT_TRUE(shows_text(run, 23, question_end));
    run.send("N");
    ASSERT_TRUE(shows_text(run, testing_support::trimmed(texts::kReturnToDos)));
    run.send("\r");
    ASSERT_TRUE(ended_with_status_0(run));
}

}  // namespace
