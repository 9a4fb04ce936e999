// The real program with no terminal at all: keys are the bytes of its standard input and its
// texts come out on standard output as code page 437 bytes, each line ended by CR LF, with no
// colors and no screen control.
#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_run.h"
#include "support/readable_bytes.h"
#include "support/screen_texts.h"

namespace {

using testing_support::readable;
namespace texts = testing_support::texts;

// One line of output: its exact bytes, or, for a text of the program's own choosing (the
// maker's credit, the contact lines), the fixed part before it and after it.
struct Line {
    std::string text;
    bool chosen_text_follows = false;
    std::string chosen_text_ends_with = {};
};

std::string times(char c, int count) { return std::string(static_cast<std::size_t>(count), c); }

std::vector<Line> title_lines() {
    std::vector<Line> lines = {
        {""}, {""}, {""},
        {texts::kQexSoftware},
        {""},
        {texts::kTitleShadeLine},
        {texts::kTitleLine},
        {texts::kTitleBlockLine},
        {""},
        {"   ", true},
        {""}, {""},
        {texts::kIntroductionTop},
    };
    for (const std::string& inside : testing_support::introduction_lines())
        lines.push_back({"   \xBA" + inside + "\xBA"});
    lines.push_back({texts::kIntroductionBottom});
    return lines;
}

std::vector<Line> disclaimer_lines() {
    return {
        {texts::kDisclaimer1},
        {texts::kDisclaimer2},
    };
}

std::vector<Line> closing_lines() {
    return {
        {""},
        {texts::kBoardName},
        {texts::kSupportBoard},
        {""},
        {texts::kQuestions},
        {""},
        {texts::kContact, true, texts::kSysOp},
        {times(' ', 13), true},
        {times(' ', 13), true},
        {texts::kBoardPhone, true},
        {""}, {""}, {""},
        {texts::kReturnToDos},
    };
}

std::vector<Line> operator+(std::vector<Line> a, const std::vector<Line>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool printable(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 32) return false;
    }
    return true;
}

// What differs between the output and the expected lines, each of which must end with CR LF
// and hold no other line-end byte. Empty when they match.
std::string output_differences(const std::string& output, const std::vector<Line>& expected) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < output.size()) {
        const std::size_t end = output.find("\r\n", start);
        if (end == std::string::npos) {
            return "the output does not end with CR LF: its last bytes are \"" + readable(output.substr(start)) + "\"";
        }
        lines.push_back(output.substr(start, end - start));
        start = end + 2;
    }
    std::string out;
    for (std::size_t i = 0; i < std::max(lines.size(), expected.size()); ++i) {
        const std::string where = "line " + std::to_string(i + 1) + ": ";
        if (i >= lines.size()) {
            out += where + "missing, expected \"" + testing_support::readable_lines(expected[i].text) + "\"\n";
            continue;
        }
        const std::string& got = lines[i];
        if (i >= expected.size()) {
            out += where + "not expected: \"" + testing_support::readable_lines(got) + "\"\n";
            continue;
        }
        const Line& want = expected[i];
        bool same = false;
        if (!want.chosen_text_follows) {
            same = got == want.text;
        } else {
            const std::string& tail = want.chosen_text_ends_with;
            same = got.size() > want.text.size() + tail.size() && got.rfind(want.text, 0) == 0 &&
                   got[want.text.size()] != ' ' && got.compare(got.size() - tail.size(), tail.size(), tail) == 0 &&
                   printable(got);
        }
        if (!same) {
            out += where + "\"" + testing_support::readable_lines(got) + "\", expected \"" + testing_support::readable_lines(want.text) + "\"" +
                   (want.chosen_text_follows ? " + a text" : "") +
                   (want.chosen_text_ends_with.empty() ? "" : " + \"" + want.chosen_text_ends_with + "\"") + "\n";
        }
    }
    return out;
}

struct StreamCase {
    const char* name;
    std::string input;
    std::vector<Line> expected;
};

// Named in test listings by its name, not by its bytes.
void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

class StreamOutput : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamOutput, WritesTheScreensTextsAndEndsWithStatus0) {
    const StreamCase& c = GetParam();
    const testing_support::StreamRun run = testing_support::run_streamed(c.input);
    ASSERT_TRUE(run.status) << "the program did not end";
    EXPECT_TRUE(run.status->exited && run.status->code == 0) << testing_support::describe(*run.status);
    EXPECT_EQ(output_differences(run.output, c.expected), "");
    EXPECT_EQ(run.errors, "");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, StreamOutput,
    ::testing::Values(
        // The input ends at the disclaimer question: the program ends there, quietly.
        StreamCase{"Empty", "", title_lines() + disclaimer_lines()},
        // N answers the disclaimer, the line feed the closing pause.
        StreamCase{"NoAndLineFeed", "N\n", title_lines() + disclaimer_lines() + closing_lines()},
        // The input ends at the closing pause.
        StreamCase{"LowerCaseNo", "n", title_lines() + disclaimer_lines() + closing_lines()},
        // Neither yes nor no, a NUL byte among them: the question comes again for each, and the
        // clearing in between sends nothing.
        StreamCase{"OtherAnswersFirst", std::string("x\0N\n", 4),
                   title_lines() + disclaimer_lines() + disclaimer_lines() + disclaimer_lines() + closing_lines()}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

}  // namespace
