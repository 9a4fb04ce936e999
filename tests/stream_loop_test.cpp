// The whole loop of the real program with no terminal at all: the keys, the typed numbers and
// their line ends are the bytes of standard input, and standard output carries the texts of
// every screen as code page 437 bytes with CR LF line ends. What is typed at a prompt, the
// prompts themselves and their messages belong to the screen and never reach the output.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_run.h"
#include "support/readable_bytes.h"
#include "support/screen_texts.h"

namespace {

namespace texts = testing_support::texts;

using testing_support::readable;
using testing_support::run_streamed;
using testing_support::StreamRun;

std::string times(char c, int count) { return std::string(static_cast<std::size_t>(count), c); }

// Lines, each ended by CR LF, as the output carries them.
std::string lines(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) out += text + "\r\n";
    return out;
}

std::string repeated(const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

const std::string kDisclaimer = lines({texts::kDisclaimer1, texts::kDisclaimer2});

std::string menu_lines() {
    const std::string& empty = texts::kBoxEmpty;
    const std::string& bottom = texts::kBoxBottom;
    return lines({
        "",
        texts::kMenuTitle,
        "",
        texts::kBackgroundBoxTop,
        empty,
        texts::kBackgroundColors[0],
        texts::kBackgroundColors[1],
        empty,
        bottom,
        "",
        texts::kForegroundBoxTop,
        empty,
        texts::kForegroundColors[0],
        texts::kForegroundColors[1],
        texts::kForegroundColors[2],
        texts::kForegroundColors[3],
        empty,
        bottom,
        "",
    });
}

// One pass of the mini color guide: the swatch lines are texts like the others here.
std::string guide_lines() {
    return lines({
        texts::kMiniGuideTitle,
        "",
        texts::kBorderSwatch,
        texts::kMenuSwatch,
        "",
        "",
        "",
        texts::kGuideKeys[0],
        texts::kGuideKeys[1],
        texts::kGuideKeys[2],
    });
}

const std::string& kNumbersText = texts::kNumbersText;

std::string numbers_line(const std::string& numbers) { return kNumbersText + numbers + "\r\n"; }

// The mock-up's pieces in different colors join into plain lines of 77 characters.
std::string sample_lines(const std::string& numbers) {
    const std::string body(71, ' ');
    return lines({
               "",
               texts::kSampleTitle,
               "  " + body + "    ",
               "  " + texts::kSampleChoices[0] + "    ",
               "  " + texts::kSampleChoices[1] + "    ",
               "  " + texts::kSampleChoices[2] + "    ",
               "  " + body + "    ",
               "    " + body + "  ",
               times(' ', 77),
               "",
           }) +
           numbers_line(numbers) + lines({texts::kReturnQuestion});
}

const std::string kAnotherMenu = lines({texts::kAnotherMenu});

const std::string kClosingStart = lines({
    "",
    texts::kBoardName,
    texts::kSupportBoard,
    "",
    texts::kQuestions,
    "",
});
// The contact lines are the program's own choice; after them come three empty lines and the
// last line.
const std::string kClosingEnd = "\r\n" + lines({"", "", "", texts::kReturnToDos});
constexpr int kClosingLineCount = 14;

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

// The first line where `got` and `want` part, for failure messages; empty when they are equal.
std::string first_difference(const std::string& got, const std::string& want) {
    if (got == want) return "";
    const std::vector<std::string> a = split_lines(got), b = split_lines(want);
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string shown = i < a.size() ? "\"" + testing_support::readable_lines(a[i]) + "\"" : "nothing";
        const std::string expected = i < b.size() ? "\"" + testing_support::readable_lines(b[i]) + "\"" : "nothing";
        if (shown != expected)
            return "line " + std::to_string(i + 1) + " after the disclaimer: " + shown + ", expected " + expected;
    }
    return "the line ends differ";
}

std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

// The output split where the disclaimer question ends: the title screen before it is the same
// in every run (it holds a credit line of the program's own choosing) and is checked only for
// its frame; what follows is what the keys chose.
struct Output {
    std::string title;
    std::string after_disclaimer;
};

::testing::AssertionResult split_at_disclaimer(const std::string& output, Output& parts) {
    const std::size_t at = output.find(kDisclaimer);
    if (at == std::string::npos)
        return ::testing::AssertionFailure() << "no disclaimer question in:\n" << testing_support::readable_lines(output);
    parts.title = output.substr(0, at);
    parts.after_disclaimer = output.substr(at + kDisclaimer.size());
    // 28 lines with the disclaimer's two.
    if (parts.title.rfind("\r\n\r\n\r\n" + texts::kQexSoftware + "\r\n", 0) != 0 || count(parts.title, "\r\n") != 26)
        return ::testing::AssertionFailure() << "the title screen has " << count(parts.title, "\r\n")
                                             << " lines before the disclaimer:\n" << testing_support::readable_lines(parts.title);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ended_with_status_0(const StreamRun& run) {
    if (!run.status) return ::testing::AssertionFailure() << "the program did not end";
    if (!run.status->exited || run.status->code != 0)
        return ::testing::AssertionFailure() << "the program " << testing_support::describe(*run.status);
    return ::testing::AssertionSuccess();
}

// --- twice round the loop ------------------------------------------------------------------

struct LineEnd {
    const char* name;
    std::string bytes;
    // A line feed after the carriage return that ended the fourth number is a key of its own
    // for the mini color guide, which then draws itself once more.
    int extra_guide_passes;
};

void PrintTo(const LineEnd& c, std::ostream* out) { *out << c.name; }

class TwiceRoundTheLoop : public ::testing::TestWithParam<LineEnd> {};

TEST_P(TwiceRoundTheLoop, WritesEveryScreensTextsInOrderAndNothingOfThePrompts) {
    const std::string& end = GetParam().bytes;
    const int extra = GetParam().extra_guide_passes;
    const std::string keys =
        std::string("y")
        // A line that is no number is asked again, then the four selections.
        + "abc" + end + "3" + end + "14" + end + "1" + end + "15" + end +
        // On the guide: step the border foreground, see the sample, back to the guide, quit.
        "asyq" +
        // Another menu: four new numbers, the sample, then no and no.
        "y7" + end + "0" + end + "6.5" + end + "9" + end + "snn" +
        // Any key on the closing screen.
        "x";

    const StreamRun run = run_streamed(keys);
    ASSERT_TRUE(ended_with_status_0(run));
    EXPECT_EQ(run.errors, "");

    Output parts;
    ASSERT_TRUE(split_at_disclaimer(run.output, parts));
    const std::string want = menu_lines() + repeated(guide_lines(), 2 + extra) + sample_lines(" 3  15  1  15 ") +
                             guide_lines() + kAnotherMenu + menu_lines() + repeated(guide_lines(), 1 + extra) +
                             sample_lines(" 7  0  6.5  9 ") + kAnotherMenu;
    const std::string got = parts.after_disclaimer.substr(0, want.size());
    EXPECT_EQ(first_difference(got, want), "");

    // The numbers lines, exactly and in order: the stepped value, then the second menu's.
    const std::size_t first = run.output.find(numbers_line(" 3  15  1  15 "));
    const std::size_t second = run.output.find(numbers_line(" 7  0  6.5  9 "));
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_EQ(count(run.output, kNumbersText), 2u);
    EXPECT_EQ(count(run.output, texts::kMenuTitle + "\r\n"), 2u);

    // The screen's alone: the prompts, the typed text and the message about it.
    for (const std::string& prompt : texts::kPrompts) EXPECT_EQ(run.output.find(prompt), std::string::npos);
    EXPECT_EQ(run.output.find("abc"), std::string::npos);
    EXPECT_EQ(run.output.find(texts::kRedoFromStart), std::string::npos);

    // Then the closing screen, and nothing after its last line.
    const std::string closing = parts.after_disclaimer.substr(std::min(want.size(), parts.after_disclaimer.size()));
    EXPECT_EQ(closing.rfind(kClosingStart, 0), 0u) << testing_support::readable_lines(closing);
    EXPECT_TRUE(closing.size() >= kClosingEnd.size() &&
                closing.compare(closing.size() - kClosingEnd.size(), kClosingEnd.size(), kClosingEnd) == 0)
        << testing_support::readable_lines(closing);
    EXPECT_EQ(count(closing, "\r\n"), static_cast<std::size_t>(kClosingLineCount)) << testing_support::readable_lines(closing);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, TwiceRoundTheLoop,
                         ::testing::Values(LineEnd{"CarriageReturn", "\r", 0}, LineEnd{"LineFeed", "\n", 0},
                                           LineEnd{"CarriageReturnLineFeed", "\r\n", 1}),
                         [](const ::testing::TestParamInfo<LineEnd>& info) { return std::string(info.param.name); });

// --- the input runs out --------------------------------------------------------------------

struct EarlyEnd {
    const char* name;
    std::string keys;
    std::string after_disclaimer;  // the whole rest of the output
};

void PrintTo(const EarlyEnd& c, std::ostream* out) { *out << c.name; }

class InputRunsOut : public ::testing::TestWithParam<EarlyEnd> {};

TEST_P(InputRunsOut, TheProgramEndsQuietlyWithStatus0) {
    const StreamRun run = run_streamed(GetParam().keys);
    ASSERT_TRUE(ended_with_status_0(run));
    EXPECT_EQ(run.errors, "");
    Output parts;
    ASSERT_TRUE(split_at_disclaimer(run.output, parts));
    EXPECT_EQ(first_difference(parts.after_disclaimer, GetParam().after_disclaimer), "");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, InputRunsOut,
    ::testing::Values(
        // In the middle of a typed number.
        EarlyEnd{"InTheFirstNumber", "y12", menu_lines()},
        EarlyEnd{"InTheThirdNumber", "y3\r14\r1", menu_lines()},
        EarlyEnd{"AtAnEmptyPrompt", "y3\r", menu_lines()},
        EarlyEnd{"AfterARejectedLine", "yabc\r", menu_lines()},
        // At the mini color guide's key, and at the sample menu's question.
        EarlyEnd{"AtTheGuide", "y3\r14\r1\r15\r", menu_lines() + guide_lines()},
        EarlyEnd{"AtTheSample", "y3\r14\r1\r15\rs", menu_lines() + guide_lines() + sample_lines(" 3  14  1  15 ")}),
    [](const ::testing::TestParamInfo<EarlyEnd>& info) { return std::string(info.param.name); });

}  // namespace
