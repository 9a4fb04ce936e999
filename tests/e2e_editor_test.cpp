// The line editor of the real program, in a pseudo-terminal and read back through a terminal
// emulator: what a person sees while typing at the first prompt of the color options menu,
// the keys as a terminal really sends them, the cursor's place and shape, the bell, the key
// labels and the interrupt key with the end it leads to.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "terminal/cp437.h"
#include "support/pty_run.h"
#include "support/readable_bytes.h"
#include "support/screen_texts.h"
#include "support/vterm_screen.h"

namespace {

using testing_support::shows_text;

using testing_support::ended_with_status_0;
using testing_support::PtyRun;
using testing_support::readable;
using testing_support::RunOptions;
using testing_support::terminal_settings_change;
using testing_support::TerminalCursorShape;
using testing_support::VtermScreen;

namespace texts = testing_support::texts;

// The default terminal's colors.
constexpr auto kColors = testing_support::kDefaultColors;
constexpr int kLightCyan = 11, kYellow = 14;

constexpr int kPromptRow = 20;
const int kTextColumn = texts::typing_column();  // the first column after the prompt
const std::string& kPrompt = texts::kFirstPrompt;

// The keys as an xterm sends them (normal cursor-key mode).
const std::string kUp = "\x1b[A", kDown = "\x1b[B", kRight = "\x1b[C", kLeft = "\x1b[D";
const std::string kHome = "\x1b[H", kEnd = "\x1b[F", kInsert = "\x1b[2~", kDelete = "\x1b[3~";
const std::string kPageUp = "\x1b[5~", kPageDown = "\x1b[6~", kF1 = "\x1bOP";
const std::string kCtrlLeft = "\x1b[1;5D", kCtrlRight = "\x1b[1;5C", kCtrlEnd = "\x1b[1;5F";
const std::string kAltA = "\x1b" "a";
const std::string kEsc = "\x1b", kBackspace = "\x7f", kCtrlT = "\x14", kCtrlC = "\x03";

// A lone Esc is told from the start of a key sequence by waiting; a short wait keeps the
// tests quick.
RunOptions quick_escape() {
    RunOptions options;
    options.escdelay = "10";
    return options;
}

std::string trim_right(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The row from `column` on, as text (UTF-8), trailing blanks dropped.
std::string shown_from(const VtermScreen& screen, int row, int column) {
    std::string text;
    for (int c = column; c <= screen.columns(); ++c) {
        const char32_t glyph = screen.cell(row, c).glyph;
        text += glyph < 0x80 ? static_cast<char>(glyph) : '?';
    }
    return trim_right(text);
}

std::string labels_row() {
    std::string row;
    for (int label = 1; label <= 10; ++label) {
        std::string cell = std::to_string(label);
        cell.resize(8, ' ');
        row += cell;
    }
    return row;
}

bool labels_shown(const VtermScreen& screen) { return screen.row_text(25) == labels_row(); }
bool last_row_blank(const VtermScreen& screen) { return trim_right(screen.row_text(25)).empty(); }

// What the line at the first prompt looks like: the prompt, then the text, then blanks to the
// end of the row, with the cursor waiting at `cursor_column` of the prompt's row.
struct LineView {
    std::string text;
    int cursor_column;
};

std::string line_differences(const VtermScreen& screen, const LineView& want, int prompt_row = kPromptRow) {
    std::ostringstream out;
    const std::string prompt = screen.row_text(prompt_row).substr(0, kPrompt.size());
    if (prompt != kPrompt) out << "row " << prompt_row << " starts \"" << prompt << "\"\n";
    const std::string text = shown_from(screen, prompt_row, kTextColumn);
    if (text != want.text) out << "text \"" << text << "\", expected \"" << want.text << "\"\n";
    if (screen.cursor_row() != prompt_row || screen.cursor_column() != want.cursor_column)
        out << "cursor at (" << screen.cursor_row() << "," << screen.cursor_column() << "), expected (" << prompt_row
            << "," << want.cursor_column << ")\n";
    if (!screen.cursor_visible()) out << "cursor hidden\n";
    return out.str();
}

// The program at its first number prompt, with a way to know that every key sent so far has
// been acted on: Ctrl+T flips the label row, and keys are taken in the order typed.
class AtFirstPrompt {
public:
    explicit AtFirstPrompt(RunOptions options = quick_escape())
        : output_to_terminal_(!options.stdout_path), run_(std::move(options)) {}

    // With standard output elsewhere the screens' texts go there, not to the terminal: the
    // disclaimer is not seen, and the prompt stands at the top of the cleared screen.
    ::testing::AssertionResult reach() {
        if (output_to_terminal_) {
            if (auto asked = shows_text(run_, 23, texts::kDisclaimer2); !asked) return asked;
        }
        run_.send("y");
        return wait_line({"", kTextColumn});
    }

    int prompt_row() const { return output_to_terminal_ ? kPromptRow : 1; }

    ::testing::AssertionResult wait_line(const LineView& want, const std::string& after = "") {
        if (run_.wait_for([&](const VtermScreen& s) { return line_differences(s, want, prompt_row()).empty(); }))
            return ::testing::AssertionSuccess();
        return failure(line_differences(run_.screen(), want, prompt_row()) + after);
    }

    // Types `keys` and waits until the line shows `want`; then makes sure that nothing typed
    // was still on its way, and that the line still shows it.
    ::testing::AssertionResult type(const std::string& keys, const LineView& want) {
        run_.send(keys);
        if (auto waited = wait_line(want, "after keys " + readable(keys)); !waited) return waited;
        if (auto synced = sync(); !synced) return synced;
        const std::string late = line_differences(run_.screen(), want, prompt_row());
        if (!late.empty()) return failure(late + "once all keys of " + readable(keys) + " were taken");
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult sync() {
        labels_ = !labels_;
        run_.send(kCtrlT);
        const bool want = labels_;
        if (run_.wait_for([&](const VtermScreen& s) { return want ? labels_shown(s) : last_row_blank(s); }))
            return ::testing::AssertionSuccess();
        return failure(std::string("Ctrl+T did not ") + (want ? "show" : "hide") + " the key labels; row 25 is \"" +
                       run_.screen().row_text(25) + "\"");
    }

    PtyRun& run() { return run_; }
    const VtermScreen& screen() const { return run_.screen(); }

private:
    ::testing::AssertionResult failure(const std::string& what) {
        return ::testing::AssertionFailure() << what << "\n" << testing_support::screen_report(run_);
    }

    bool output_to_terminal_;
    PtyRun run_;
    bool labels_ = false;
};

// The key-wait prompt after a break lets a moment pass and forgets the keys typed meanwhile,
// so a key pressed as soon as the prompt shows may be lost. Press keys, as a person would,
// until the program ends.
::testing::AssertionResult keys_end_the_wait(PtyRun& run) {
    const auto deadline = std::chrono::steady_clock::now() + testing_support::kDefaultWait;
    while (run.running() && std::chrono::steady_clock::now() < deadline) {
        run.send("q");
        run.wait_exit(std::chrono::milliseconds(50));
    }
    return ended_with_status_0(run);
}

std::string temporary_path(const std::string& name) {
    return ::testing::TempDir() + "tmg_editor_" + std::to_string(::getpid()) + "_" + name;
}

// --- typing and the editing keys -----------------------------------------------------------

TEST(EditorAtAPrompt, DigitsEchoFromColumn45InThePromptsColors) {
    AtFirstPrompt at;
    ASSERT_TRUE(at.reach());
    EXPECT_EQ(at.screen().cursor_shape(), TerminalCursorShape::Underline);
    ASSERT_TRUE(at.type("705", {"705", kTextColumn + 3}));
    const std::uint8_t light_cyan_on_black = kLightCyan;
    for (int i = 0; i < 3; ++i) {
        const int column = kTextColumn + i;
        EXPECT_TRUE(at.screen().cell_shows(kPromptRow, column, static_cast<std::uint8_t>("705"[i]),
                                           light_cyan_on_black, kColors))
            << at.screen().describe(kPromptRow, column);
    }
    EXPECT_EQ(at.screen().cursor_shape(), TerminalCursorShape::Underline);
}

struct EditStep {
    std::string keys;
    LineView after;
};

struct EditCase {
    const char* name;
    std::vector<EditStep> steps;
};

void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

class EditingKeys : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditingKeys, ChangeTheLineAndMoveTheCursor) {
    AtFirstPrompt at;
    ASSERT_TRUE(at.reach());
    for (const EditStep& step : GetParam().steps) {
        ASSERT_TRUE(at.type(step.keys, step.after));
        // None of these keys has anything to say.
        EXPECT_EQ(at.screen().bell_count(), 0) << "after " << readable(step.keys);
    }
}

constexpr int col(int index) { return kTextColumn + index; }

INSTANTIATE_TEST_SUITE_P(
    Keys, EditingKeys,
    ::testing::Values(
        EditCase{"HomeAndEnd", {{"12345", {"12345", col(5)}}, {kHome, {"12345", col(0)}}, {kEnd, {"12345", col(5)}}}},
        EditCase{"DeleteUnderTheCursor",
                 {{"12345", {"12345", col(5)}}, {kLeft + kLeft, {"12345", col(3)}}, {kDelete, {"1235", col(3)}}}},
        EditCase{"DeleteAtHome", {{"12345" + kHome, {"12345", col(0)}}, {kDelete, {"2345", col(0)}}}},
        EditCase{"DeleteAtTheEndDoesNothing", {{"12345", {"12345", col(5)}}, {kDelete, {"12345", col(5)}}}},
        EditCase{"Backspace", {{"12345", {"12345", col(5)}}, {kBackspace, {"1234", col(4)}}}},
        EditCase{"OverwriteIsTheStartingMode", {{"12345" + kHome, {"12345", col(0)}}, {"9", {"92345", col(1)}}}},
        EditCase{"LoneEscErasesTheLine",
                 {{"12345", {"12345", col(5)}}, {kEsc, {"", col(0)}}, {"7", {"7", col(1)}}}},
        EditCase{"EscInTheMiddleErasesAll", {{"12345" + kLeft + kLeft, {"12345", col(3)}}, {kEsc, {"", col(0)}}}},
        EditCase{"RightAtTheEndTypesABlank", {{"12", {"12", col(2)}}, {kRight, {"12", col(3)}}, {"3", {"12 3", col(4)}}}},
        EditCase{"CtrlEndErasesToTheEnd", {{"12345" + kHome + kRight, {"12345", col(1)}}, {kCtrlEnd, {"1", col(1)}}}},
        EditCase{"WordMoves",
                 {{"10 20", {"10 20", col(5)}},
                  {kCtrlLeft, {"10 20", col(3)}},
                  {kCtrlLeft, {"10 20", col(0)}},
                  {kCtrlRight, {"10 20", col(3)}},
                  {kCtrlRight, {"10 20", col(5)}}}}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST(EditorAtAPrompt, InsertTogglesTheCursorShapeAndTypingInsideInserts) {
    AtFirstPrompt at;
    ASSERT_TRUE(at.reach());
    auto shape_is = [&](TerminalCursorShape shape) { return at.screen().cursor_shape() == shape; };

    ASSERT_TRUE(at.type("1234" + kHome, {"1234", col(0)}));
    EXPECT_TRUE(shape_is(TerminalCursorShape::Underline));

    // Insert typing shows a block: a terminal has no lower-half cursor, and the block is the
    // shape that stands for it.
    at.run().send(kInsert);
    ASSERT_TRUE(at.run().wait_for([&](const VtermScreen& s) {
        return s.cursor_shape() == TerminalCursorShape::Block && s.cursor_visible();
    })) << "Insert did not make the cursor a block";
    ASSERT_TRUE(at.type("98", {"981234", col(2)}));
    EXPECT_TRUE(shape_is(TerminalCursorShape::Block));

    // Home leaves insert mode: the cursor is an underline again and typing overwrites.
    ASSERT_TRUE(at.type(kHome, {"981234", col(0)}));
    EXPECT_TRUE(shape_is(TerminalCursorShape::Underline));
    ASSERT_TRUE(at.type("7", {"781234", col(1)}));

    // Insert twice: back to overwriting.
    ASSERT_TRUE(at.type(kInsert, {"781234", col(1)}));
    EXPECT_TRUE(shape_is(TerminalCursorShape::Block));
    ASSERT_TRUE(at.type(kInsert, {"781234", col(1)}));
    EXPECT_TRUE(shape_is(TerminalCursorShape::Underline));
    ASSERT_TRUE(at.type("6", {"761234", col(2)}));

    // Left leaves insert mode too.
    ASSERT_TRUE(at.type(kInsert + kLeft, {"761234", col(1)}));
    EXPECT_TRUE(shape_is(TerminalCursorShape::Underline));
    ASSERT_TRUE(at.type("5", {"751234", col(2)}));
    EXPECT_EQ(at.screen().bell_count(), 0);
}

// --- the key labels --------------------------------------------------------------------------

TEST(EditorAtAPrompt, CtrlTShowsAndHidesTheKeyLabelsAndLeavesTheLineAlone) {
    AtFirstPrompt at;
    ASSERT_TRUE(at.reach());
    at.run().send("12");
    ASSERT_TRUE(at.wait_line({"12", col(2)}));
    ASSERT_TRUE(last_row_blank(at.screen()));

    at.run().send(kCtrlT);
    ASSERT_TRUE(at.run().wait_for(labels_shown)) << "row 25: \"" << at.screen().row_text(25) << "\"";
    EXPECT_EQ(line_differences(at.screen(), {"12", col(2)}), "");
    // In the colors of the prompt, which are the colors current when the key came.
    for (int column : {1, 9, 73, 74}) {
        const std::uint8_t code = static_cast<std::uint8_t>(labels_row()[static_cast<std::size_t>(column - 1)]);
        EXPECT_TRUE(at.screen().cell_shows(25, column, code, kLightCyan, kColors)) << at.screen().describe(25, column);
    }

    at.run().send(kCtrlT);
    ASSERT_TRUE(at.run().wait_for(last_row_blank)) << "row 25: \"" << at.screen().row_text(25) << "\"";
    EXPECT_EQ(line_differences(at.screen(), {"12", col(2)}), "");
    // Editing goes on.
    ASSERT_TRUE(at.type("3", {"123", col(3)}));
}

// The labels outlive the line: every later cleared screen shows them again, in the colors of
// that clearing, and the end of the program blanks them.
TEST(EditorAtAPrompt, KeyLabelsStayOnLaterScreensUntilTheEnd) {
    AtFirstPrompt at;
    ASSERT_TRUE(at.reach());
    at.run().send(kCtrlT);
    ASSERT_TRUE(at.run().wait_for(labels_shown));

    // 8 is above the background limit: the incorrect-selection pause, on a cleared screen.
    at.run().send("8\r");
    ASSERT_TRUE(shows_text(at.run(), 4, texts::kIncorrectSelection));
    EXPECT_TRUE(labels_shown(at.screen())) << "row 25: \"" << at.screen().row_text(25) << "\"";
    EXPECT_TRUE(at.screen().cell_shows(25, 1, '1', kLightCyan, kColors)) << at.screen().describe(25, 1);

    // The menu again, cleared while the pause's yellow was current.
    at.run().send("x");
    ASSERT_TRUE(at.wait_line({"", col(0)}));
    EXPECT_TRUE(labels_shown(at.screen())) << "row 25: \"" << at.screen().row_text(25) << "\"";
    EXPECT_TRUE(at.screen().cell_shows(25, 1, '1', kYellow, kColors)) << at.screen().describe(25, 1);

    at.run().send(kCtrlC);
    ASSERT_TRUE(shows_text(at.run(), kPromptRow + 1, texts::kHitAnyKey));
    ASSERT_TRUE(keys_end_the_wait(at.run()));
    EXPECT_TRUE(last_row_blank(at.screen())) << "row 25: \"" << at.screen().row_text(25) << "\"";
}

// --- the bell ------------------------------------------------------------------------------

TEST(EditorAtAPrompt, A256thCharacterIsRefusedWithTheBell) {
    AtFirstPrompt at;
    ASSERT_TRUE(at.reach());
    std::string full;
    for (int i = 0; i < 255; ++i) full += static_cast<char>('0' + i % 10);
    at.run().send(full);

    // To the end of the prompt's row (36 characters after the 44 of the prompt), 80 on each of
    // the next two, the rest (59) on the fourth.
    const auto first = static_cast<std::size_t>(81 - kTextColumn);
    const std::size_t last = full.size() - first - 160;
    auto whole_text_shown = [&](const VtermScreen& s) {
        return shown_from(s, kPromptRow, kTextColumn) == full.substr(0, first) &&
               shown_from(s, kPromptRow + 1, 1) == full.substr(first, 80) &&
               shown_from(s, kPromptRow + 2, 1) == full.substr(first + 80, 80) &&
               shown_from(s, kPromptRow + 3, 1) == full.substr(first + 160) && s.cursor_row() == kPromptRow + 3 &&
               s.cursor_column() == static_cast<int>(last) + 1 && s.cursor_visible();
    };
    ASSERT_TRUE(at.run().wait_for(whole_text_shown)) << testing_support::screen_report(at.run());
    ASSERT_TRUE(at.sync());
    EXPECT_EQ(at.screen().bell_count(), 0);

    at.run().send("x");
    ASSERT_TRUE(at.run().wait_for([](const VtermScreen& s) { return s.bell_count() == 1; }))
        << "bells: " << at.screen().bell_count();
    ASSERT_TRUE(at.sync());
    EXPECT_TRUE(whole_text_shown(at.screen())) << "row 23: \"" << at.screen().row_text(23) << "\"";
    EXPECT_EQ(at.screen().bell_count(), 1);

    // Right at the end would type a blank: refused the same way.
    at.run().send(kRight);
    ASSERT_TRUE(at.run().wait_for([](const VtermScreen& s) { return s.bell_count() == 2; }))
        << "bells: " << at.screen().bell_count();
    ASSERT_TRUE(at.sync());
    EXPECT_TRUE(whole_text_shown(at.screen()));
}

struct SilentOrBell {
    const char* name;
    std::string keys;
    int bells;
};

void PrintTo(const SilentOrBell& c, std::ostream* out) { *out << c.name; }

class KeysWithoutUse : public ::testing::TestWithParam<SilentOrBell> {};

TEST_P(KeysWithoutUse, BeepOrStaySilentAndChangeNothing) {
    AtFirstPrompt at;
    ASSERT_TRUE(at.reach());
    ASSERT_TRUE(at.type("12" + kLeft, {"12", col(1)}));
    ASSERT_TRUE(at.type(GetParam().keys, {"12", col(1)}));
    EXPECT_EQ(at.screen().bell_count(), GetParam().bells);
    // Still editing, still in overwrite mode.
    ASSERT_TRUE(at.type("5", {"15", col(2)}));
}

INSTANTIATE_TEST_SUITE_P(Keys, KeysWithoutUse,
                         ::testing::Values(SilentOrBell{"Up", kUp, 1}, SilentOrBell{"Down", kDown, 1},
                                           SilentOrBell{"PageUp", kPageUp, 1}, SilentOrBell{"PageDown", kPageDown, 1},
                                           SilentOrBell{"AltA", kAltA, 1}, SilentOrBell{"CtrlG", "\x07", 1},
                                           SilentOrBell{"TwoUps", kUp + kUp, 2}, SilentOrBell{"F1", kF1, 0}),
                         [](const ::testing::TestParamInfo<SilentOrBell>& info) { return std::string(info.param.name); });

// --- the interrupt key -----------------------------------------------------------------------

TEST(EditorBreak, CtrlCShowsBreakWaitsForAKeyAndHandsTheTerminalBack) {
    AtFirstPrompt at;
    ASSERT_TRUE(at.reach());
    ASSERT_TRUE(at.type("12", {"12", col(2)}));

    at.run().send(kCtrlC);
    ASSERT_TRUE(shows_text(at.run(), kPromptRow + 1, texts::kHitAnyKey));
    EXPECT_EQ(trim_right(at.screen().row_text(kPromptRow)), kPrompt + "12" + texts::kBreak);
    EXPECT_EQ(trim_right(at.screen().row_text(kPromptRow + 1)), texts::kHitAnyKey);
    EXPECT_TRUE(at.run().running());

    ASSERT_TRUE(keys_end_the_wait(at.run()));
    EXPECT_EQ(terminal_settings_change(at.run()), "");
    EXPECT_EQ(trim_right(at.screen().row_text(kPromptRow)), kPrompt + "12" + texts::kBreak);
    EXPECT_EQ(trim_right(at.screen().row_text(kPromptRow + 1)), texts::kHitAnyKey);
    EXPECT_TRUE(at.screen().cursor_visible());
    // The line end after the key.
    EXPECT_EQ(at.screen().cursor_row(), kPromptRow + 2);
    EXPECT_EQ(at.screen().cursor_column(), 1);
}

// With standard output in a file, "*Break*" goes there and nobody is asked for a key.
TEST(EditorBreak, WithOutputInAFileBreakIsWrittenThereAndTheProgramEndsAtOnce) {
    const std::string output = temporary_path("output");
    RunOptions options = quick_escape();
    options.stdout_path = output;
    AtFirstPrompt at(options);
    ASSERT_TRUE(at.reach());
    ASSERT_TRUE(at.type("12", {"12", col(2)}));

    at.run().send(kCtrlC);
    ASSERT_TRUE(ended_with_status_0(at.run()));
    EXPECT_EQ(terminal_settings_change(at.run()), "");
    EXPECT_TRUE(at.screen().cursor_visible());
    // The screen keeps the line as it was; the texts of the end went into the file.
    EXPECT_EQ(trim_right(at.screen().row_text(1)), kPrompt + "12");
    EXPECT_EQ(trim_right(at.screen().row_text(2)), "");

    std::ifstream file(output, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The menu's last lines (the foreground box's bottom edge and an empty line), then the
    // break at once: the prompt and the typed text are the screen's alone.
    const std::string tail = texts::kBoxBottom + "\r\n\r\n" + texts::kBreak;
    EXPECT_TRUE(written.size() >= tail.size() && written.compare(written.size() - tail.size(), tail.size(), tail) == 0)
        << "the file ends with:\n"
        << testing_support::readable_lines(written.substr(written.size() > 400 ? written.size() - 400 : 0));
    EXPECT_EQ(written.find(kPrompt), std::string::npos);
    EXPECT_EQ(written.find(texts::kHitAnyKey), std::string::npos);
    std::remove(output.c_str());
}

}  // namespace

// A terminal of 24 rows does not show the label row; the key-wait prompt must not land there.
TEST(EditorBreak, OnA24RowTerminalTheKeyWaitPromptIsSeenAtTheBottom) {
    RunOptions options = quick_escape();
    options.rows = 24;
    AtFirstPrompt at(options);
    ASSERT_TRUE(at.reach());
    // Two rejected lines take the prompt down to the last row of the print window.
    at.run().send("x\rx\r");
    ASSERT_TRUE(at.run().wait_for([](const VtermScreen& s) {
        return s.row_text(24).rfind(kPrompt, 0) == 0 && s.row_text(23).rfind(texts::kRedoFromStart, 0) == 0;
    })) << "row 24: \"" << at.screen().row_text(24) << "\"";
    at.run().send("12");
    ASSERT_TRUE(shows_text(at.run(), 24, kPrompt + "12"));
    at.run().send(kCtrlC);
    ASSERT_TRUE(shows_text(at.run(), 24, texts::kHitAnyKey))
        << "row 24: \"" << at.screen().row_text(24) << "\"";
    EXPECT_EQ(trim_right(at.screen().row_text(23)), kPrompt + "12" + texts::kBreak);
    ASSERT_TRUE(keys_end_the_wait(at.run()));
    EXPECT_EQ(terminal_settings_change(at.run()), "");
    EXPECT_EQ(trim_right(at.screen().row_text(23)), texts::kHitAnyKey);
    EXPECT_TRUE(at.screen().cursor_visible());
    EXPECT_EQ(at.screen().cursor_row(), 24);
}
