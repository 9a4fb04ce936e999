// The command line: --help and --version answered as any Unix tool answers them, anything else
// refused, and in every case the terminal left exactly as it was. Run with the real binary,
// without a terminal and in a pseudo-terminal.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/pty_run.h"
#include "support/screen_texts.h"

namespace {

using testing_support::describe;
using testing_support::ExitStatus;
using testing_support::PtyRun;
using testing_support::RunOptions;
using testing_support::run_streamed;
using testing_support::StreamRun;
using testing_support::terminal_settings_change;

const ExitStatus kStatus0{true, 0, false, 0};
const ExitStatus kStatus2{true, 2, false, 0};

RunOptions with_arguments(std::vector<std::string> arguments) {
    RunOptions options;
    options.arguments = std::move(arguments);
    return options;
}

StreamRun streamed(std::vector<std::string> arguments) {
    StreamRun run = run_streamed("", with_arguments(std::move(arguments)));
    EXPECT_TRUE(run.status.has_value()) << "the program did not end";
    return run;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What a terminal receives for text written with line feeds: the terminal driver turns each
// into CR LF on its way out.
std::string as_terminal_output(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string help_text() { return streamed({"--help"}).output; }

// --- help ------------------------------------------------------------------------------------

class Help : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Spellings, Help, ::testing::Values("--help", "-h"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "-h" ? "Short" : "Long";
                         });

TEST_P(Help, GoesToStandardOutputWithStatus0) {
    const StreamRun run = streamed({GetParam()});
    EXPECT_EQ(run.status, kStatus0) << describe(run.status.value_or(ExitStatus{}));
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output.rfind("Usage: tintomagravello", 0), 0u) << run.output;
    EXPECT_EQ(run.output, help_text()) << "-h and --help differ";
}

// The text names what a user needs before starting: the options, the keys and how to leave,
// redirection, the exit status, and where the rest is told; and it reads whole on a terminal
// of 24 rows and 80 columns, without scrolling or wrapping.
TEST(HelpText, NamesWhatAUserNeedsAndFitsAnEightyByTwentyFourTerminal) {
    const std::string text = help_text();
    for (const char* needed : {"--help", "-h,", "--version", "-V,", "--", "Enter alone takes 0", "Ctrl+C", "Q asks",
                               "N, then any key, ends", "40 columns", "Redirected input", "Redirected output",
                               "iconv -f CP437", "Exit status", "man tintomagravello"})
        EXPECT_NE(text.find(needed), std::string::npos) << "the help does not mention " << needed;
    const std::vector<std::string> lines = lines_of(text);
    EXPECT_LE(lines.size(), 24u) << "more than a screen of 24 rows";
    for (const std::string& line : lines) {
        EXPECT_LT(line.size(), 80u) << line;
        for (const char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "a byte " << int(c) << " in: " << line;
    }
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
}

// --- version ---------------------------------------------------------------------------------

class Version : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Spellings, Version, ::testing::Values("--version", "-V"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "-V" ? "Short" : "Long";
                         });

TEST_P(Version, IsTheNameAndTheBuildsVersionWithStatus0) {
    const StreamRun run = streamed({GetParam()});
    EXPECT_EQ(run.status, kStatus0) << describe(run.status.value_or(ExitStatus{}));
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output, std::string("tintomagravello ") + TMG_VERSION + "\n");
}

// Spelled as getopt_long-style tools take them: long options by any unique beginning, short
// ones grouped. The first of --help and --version decides; what follows it is not looked at.
struct Spelling {
    const char* name;
    std::vector<std::string> arguments;
    bool help;  // else the version
};

const Spelling kSpellings[] = {
    {"LongBeginning", {"--he"}, true},
    {"LongFirstLetter", {"--h"}, true},
    {"VersionBeginning", {"--vers"}, false},
    {"GroupedHelpFirst", {"-hV"}, true},
    {"GroupedVersionFirst", {"-Vh"}, false},
    {"VersionThenHelp", {"-V", "--help"}, false},
    {"HelpThenVersion", {"-h", "-V"}, true},
    {"UnknownOptionAfterHelp", {"--help", "--bogus"}, true},
    {"ArgumentAfterVersion", {"--version", "menu.cfg"}, false},
    {"AfterAnEndOfOptions", {"-V", "--", "x"}, false},
};

class Spellings : public ::testing::TestWithParam<Spelling> {};

INSTANTIATE_TEST_SUITE_P(Options, Spellings, ::testing::ValuesIn(kSpellings),
                         [](const ::testing::TestParamInfo<Spelling>& info) { return std::string(info.param.name); });

TEST_P(Spellings, AreAnsweredAsTheFirstOptionSays) {
    const StreamRun run = streamed(GetParam().arguments);
    EXPECT_EQ(run.status, kStatus0) << describe(run.status.value_or(ExitStatus{}));
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output, GetParam().help ? help_text() : std::string("tintomagravello ") + TMG_VERSION + "\n");
}

// "--" alone ends the options before there are any: the program runs as without it.
TEST(Options, ALoneEndOfOptionsRunsTheProgram) {
    const StreamRun run = streamed({"--"});
    EXPECT_EQ(run.status, kStatus0) << describe(run.status.value_or(ExitStatus{}));
    EXPECT_EQ(run.output.rfind("\r\n\r\n\r\n" + testing_support::texts::kQexSoftware + "\r\n", 0), 0u)
        << testing_support::readable_lines(run.output.substr(0, 200));
}

// A standard output that takes nothing is an error, not a silent success.
TEST(Options, AnAnswerThatCannotBeWrittenEndsWithStatus1) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    for (const char* option : {"--help", "--version"}) {
        RunOptions options = with_arguments({option});
        options.binary = "/bin/sh";
        options.arguments = {"-c", "exec \"$0\" \"$1\" >/dev/full", TMG_BINARY, option};
        const StreamRun run = run_streamed("", options);
        EXPECT_EQ(run.status, (ExitStatus{true, 1, false, 0})) << option << ": " << describe(run.status.value_or(ExitStatus{}));
        EXPECT_NE(run.errors.find("standard output"), std::string::npos) << option << ": " << run.errors;
    }
}

// --- arguments that are not options ------------------------------------------------------------

struct UnknownCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string named;  // how the refused argument is shown
};

const UnknownCase kUnknown[] = {
    {"ShortLetter", {"-x"}, "-x"},
    {"LongWord", {"--colors"}, "--colors"},
    {"LongWordBeginningLikeOne", {"--helper"}, "--helper"},
    {"HelpWithValue", {"--help=all"}, "--help=all"},
    {"UnknownLetterInAGroup", {"-xh"}, "-x"},
    {"WordWithoutDashes", {"help"}, "help"},
    {"LoneDash", {"-"}, "-"},
    {"OptionAfterTheEndOfOptions", {"--", "--help"}, "--help"},
    {"Empty", {""}, ""},
    {"UnknownBeforeHelp", {"--bogus", "--help"}, "--bogus"},
    {"ArgumentBeforeHelp", {"menu.cfg", "--help"}, "menu.cfg"},
    // Control characters would act on the terminal that shows the message.
    {"EscapeSequence", {"a\x1b[2Jb"}, "a\\x1b[2Jb"},
    {"Utf8Text", {"f\xc3\xa4rg"}, "f\xc3\xa4rg"},
};

class Unknown : public ::testing::TestWithParam<UnknownCase> {};

INSTANTIATE_TEST_SUITE_P(Arguments, Unknown, ::testing::ValuesIn(kUnknown),
                         [](const ::testing::TestParamInfo<UnknownCase>& info) { return std::string(info.param.name); });

TEST_P(Unknown, OneLineOnStandardErrorNamesItAndPointsAtHelpWithStatus2) {
    const StreamRun run = streamed(GetParam().arguments);
    EXPECT_EQ(run.status, kStatus2) << describe(run.status.value_or(ExitStatus{}));
    EXPECT_EQ(run.output, "");
    const std::vector<std::string> lines = lines_of(run.errors);
    ASSERT_EQ(lines.size(), 1u) << run.errors;
    EXPECT_EQ(run.errors.back(), '\n');
    EXPECT_NE(lines[0].find("\"" + GetParam().named + "\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("--help"), std::string::npos) << lines[0];
    for (const char c : lines[0]) EXPECT_FALSE(c >= 0 && c < 0x20) << "a control character in: " << lines[0];
}

// --- on a terminal -----------------------------------------------------------------------------

struct TerminalCase {
    const char* name;
    std::vector<std::string> arguments;
    ExitStatus status;
    bool to_standard_error;  // the text the terminal should show is the streamed run's errors
};

const TerminalCase kOnTerminal[] = {
    {"Help", {"--help"}, kStatus0, false},
    {"Version", {"-V"}, kStatus0, false},
    {"Unknown", {"--colour"}, kStatus2, true},
    {"UnknownWithEscape", {"\x1b[?1049h"}, kStatus2, true},
};

class OnTerminal : public ::testing::TestWithParam<TerminalCase> {};

INSTANTIATE_TEST_SUITE_P(Arguments, OnTerminal, ::testing::ValuesIn(kOnTerminal),
                         [](const ::testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.name); });

// The terminal gets the text and not one byte more (no mode set, no screen cleared), and its
// settings are as they were.
TEST_P(OnTerminal, OnlyTheTextReachesItAndItsSettingsStay) {
    const TerminalCase& c = GetParam();
    const StreamRun reference = streamed(c.arguments);
    const std::string text = c.to_standard_error ? reference.errors : reference.output;
    ASSERT_FALSE(text.empty());

    PtyRun run(with_arguments(c.arguments));
    const auto status = run.wait_exit();
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_EQ(*status, c.status) << describe(*status);
    EXPECT_EQ(run.received(), as_terminal_output(text));
    EXPECT_EQ(terminal_settings_change(run), "");
}

// With standard output redirected, the help goes there and the terminal sees nothing at all.
TEST(OnTerminalRedirected, HelpGoesToTheFileAndNothingToTheTerminal) {
    const std::string path = ::testing::TempDir() + "tmg_help_" + std::to_string(::getpid());
    RunOptions options = with_arguments({"--help"});
    options.stdout_path = path;
    PtyRun run(options);
    const auto status = run.wait_exit();
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_EQ(*status, kStatus0) << describe(*status);
    EXPECT_EQ(run.received(), "");
    EXPECT_EQ(terminal_settings_change(run), "");
    std::ifstream in(path, std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(written, help_text());
    std::remove(path.c_str());
}

// --- the manual page ---------------------------------------------------------------------------

std::string manual_page() {
    std::ifstream in(TMG_MANUAL_PAGE, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << TMG_MANUAL_PAGE;
    std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The page writes a minus as "\-"; the texts below are searched for as printed.
    std::string plain;
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (page[i] == '\\' && i + 1 < page.size() && page[i + 1] == '-') continue;
        plain += page[i];
    }
    return plain;
}

// The page belongs to this version and documents what the help names.
TEST(ManualPage, IsOfThisVersionAndDocumentsTheOptionsAndTheEnvironment) {
    const std::string page = manual_page();
    const std::vector<std::string> lines = lines_of(page);
    const auto title = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind(".TH ", 0) == 0; });
    ASSERT_NE(title, lines.end()) << "no .TH line";
    EXPECT_NE(title->find(std::string("tintomagravello ") + TMG_VERSION + "\""), std::string::npos)
        << "the page's title line does not name version " << TMG_VERSION << ": " << *title;
    for (const char* needed : {"-h", "--help", "-V", "--version", "TERM", "COLORTERM", "TERM_PROGRAM", "TMUX", "ESCDELAY", "LC_ALL", "LANG",
                               "EXIT STATUS", "ENVIRONMENT"})
        EXPECT_NE(page.find(needed), std::string::npos) << "the page does not mention " << needed;
}

}  // namespace
