// The real program asks its terminal what it is: in a pseudo-terminal behind libvterm, with
// the answers that real terminals gave (cut anywhere, keys typed among them), junk, or none,
// judged by the colors a person sees, the keys that are read and the cursor left behind.
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process_state.h"
#include "support/pty_run.h"
#include "support/screen_texts.h"
#include "support/reported_palettes.h"
#include "support/readable_bytes.h"
#include "support/vterm_screen.h"
#include "terminal/capabilities.h"

namespace {

using testing_support::shows_text;

using testing_support::Answers;
using testing_support::PtyRun;
using testing_support::RunOptions;
using testing_support::TerminalCursorShape;
using testing_support::VtermScreen;
using terminal::ColorMode;
using Clock = std::chrono::steady_clock;

constexpr int kBlack = 0, kBrown = 6, kLightBlue = 9;
const std::string& kDisclaimerEnd = testing_support::texts::kDisclaimer2;
constexpr int kDisclaimerRow = 23;
const std::string& kClosing = testing_support::texts::kReturnToDos;
constexpr std::string_view kAskDeviceAttributes = "\x1b[c";

using testing_support::kPcPalette;
using testing_support::kTangoPalette;
using testing_support::kXtermPalette;
const auto palette = testing_support::palette_answers;

// What each terminal answered to the program's queries (measured under Xvfb; the probe color
// in the DECRQSS answers is the one the program sets), DA1 last.
const std::string kXterm = "\x1bP1$r0;38:2::1:2:3m\x1b\\\x1bP>|XTerm(379)\x1b\\\x1b[?2026;0$y\x1bP1$r2 q\x1b\\" +
                           palette(kXtermPalette, "\x1b\\") + "\x1b[>41;379;0c\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
const std::string kKitty = "\x1bP0+r524742\x1b\\\x1bP0+r5463\x1b\\\x1bP1$r38:2:1:2:3m\x1b\\\x1bP>|kitty(0.26.5)\x1b\\"
                           "\x1b[?2026;2$y\x1bP1$r1 q\x1b\\" +
                           palette(kXtermPalette, "\x1b\\") + "\x1b[>1;4000;26c\x1b[?62;c";
const std::string kVte = "\x1bP0$r\x1b\\\x1b[?2026;4$y\x1bP1$r0 q\x1b\\" + palette(kTangoPalette, "\x1b\\") +
                         "\x1b[>65;7006;1c\x1b[?65;1;9c";
const std::string kLxterminal = "\x1bP0$r\x1b\\\x1b[?2026;4$y\x1bP1$r0 q\x1b\\" + palette(kPcPalette, "\x1b\\") +
                                "\x1b[>65;7006;1c\x1b[?65;1;9c";
const std::string kUrxvt = "\x1b[?2026;0$y" + palette(kXtermPalette, "\x1b") + "\x1b[>85;95;0c\x1b[?1;2c";
const std::string kMlterm = "\x1bP0+r\x1b\\\x1bP0+r\x1b\\\x1bP1$r0m\x1b\\\x1b[?2026;0$y\x1bP1$r2 q\x1b\\" +
                            palette(kXtermPalette, "\x1b\\") + "\x1b[>24;279;0c\x1b[?63;1;2;3;4;6;7;15;18;22;29c";
const std::string kKonsole = "\x1bP>|Konsole 22.12.3\x1b\\" + palette(kTangoPalette, "\a") + "\x1b[>1;115;0c\x1b[?62;1;4c";
// A terminal that says only that its palette is the PC's (a BBS terminal, a tuned console).
const std::string kPcPaletteOnly = palette(kPcPalette, "\x1b\\") + "\x1b[?62c";
const std::string kCterm = "\x1b[=67;84;101;114;109;1;316c";
// Replies that break every rule: overlong, unterminated, with sequences that would draw if
// shown (a reply ends where one begins), numbers out of range, then the sentinel.
const std::string kHostile = "\x1bP1$r" + std::string(3000, 'A') + "\x1b\\" + "\x1bP>|EVIL\x1b[2J\x1b[31m\x1b\\" +
                             "\x1b]4;1;rgb:zz/zz/zz\a" + "\x1b[?2026;999999999$y" + "\x1bP1$r9 q\x1b\\" +
                             "\x1b]4;3;rgb:aaaa/5555/0000" + "\x18" + "\x1b[>65;\x1b[31m" + "\x1b[?62c";

// The replies cut into pieces at a third and two thirds, wherever that falls.
std::vector<std::string> cut_in_three(const std::string& replies) {
    const std::size_t a = replies.size() / 3, b = 2 * replies.size() / 3;
    return {replies.substr(0, a), replies.substr(a, b - a), replies.substr(b)};
}

RunOptions answering(const std::string& term, std::vector<std::string> pieces) {
    RunOptions options;
    options.term = term;
    options.answers = Answers::Scripted;
    options.scripted_answer = std::move(pieces);
    return options;
}

bool shows_disclaimer(const VtermScreen& s) { return s.row_text(kDisclaimerRow).find(kDisclaimerEnd) != std::string::npos; }

// The title screen's colors as a renderer in `mode` draws them.
::testing::AssertionResult title_drawn_in(const VtermScreen& s, ColorMode mode) {
    struct Place {
        int row, column, color;
        bool background;
    };
    const Place places[] = {{1, 4, kLightBlue, false}, {5, 4, kBrown, false}, {1, 1, kBlack, true}, {9, 40, kBlack, true}};
    for (const Place& p : places) {
        const auto cell = s.cell(p.row, p.column);
        if (!s.color_shows(p.background ? cell.background : cell.foreground, p.color, mode))
            return ::testing::AssertionFailure() << "row " << p.row << ", column " << p.column << ": " << s.describe(p.row, p.column);
    }
    return ::testing::AssertionSuccess();
}

struct TerminalCase {
    const char* name;
    std::string term;
    std::string replies;
    ColorMode colors;
};

void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.name; }

class ScriptedTerminals : public ::testing::TestWithParam<TerminalCase> {};

// Each terminal's answers, cut anywhere, decide the colors; the environment alone would
// choose otherwise for most of them (TERM as ssh leaves it, no COLORTERM).
TEST_P(ScriptedTerminals, TheColorsFollowTheAnswers) {
    const TerminalCase& t = GetParam();
    PtyRun run(answering(t.term, cut_in_three(t.replies)));
    ASSERT_TRUE(run.wait_for(shows_disclaimer)) << run.screen().row_text(kDisclaimerRow);
    EXPECT_TRUE(title_drawn_in(run.screen(), t.colors));
    // The queries went out once, in one piece, before the first frame.
    const std::string& bytes = run.received();
    const std::size_t asked = bytes.find(kAskDeviceAttributes);
    ASSERT_NE(asked, std::string::npos);
    EXPECT_EQ(bytes.find(kAskDeviceAttributes, asked + 1), std::string::npos);
    EXPECT_LT(asked, bytes.find("TINTOMAGRAVELLO"));
    // Nothing of the answers reached the screen.
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(run.screen().row_text(row).find("AAAA"), std::string::npos) << row;
    EXPECT_FALSE(run.screen().contains("EVIL"));
}

const TerminalCase kTerminals[] = {
    {"xterm", "xterm", kXterm, ColorMode::TrueColor},
    {"kitty", "xterm-kitty", kKitty, ColorMode::TrueColor},
    {"VTE", "xterm-256color", kVte, ColorMode::TrueColor},
    {"lxterminal", "xterm-256color", kLxterminal, ColorMode::TrueColor},
    {"rxvt_unicode", "rxvt-unicode-256color", kUrxvt, ColorMode::TrueColor},
    {"mlterm", "mlterm", kMlterm, ColorMode::Palette256},
    {"konsole", "xterm-256color", kKonsole, ColorMode::TrueColor},
    {"PC_palette", "xterm-256color", kPcPaletteOnly, ColorMode::Ansi16},
    {"hostile", "xterm-256color", kHostile, ColorMode::Palette256},
};

INSTANTIATE_TEST_SUITE_P(Answers, ScriptedTerminals, ::testing::ValuesIn(kTerminals),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys typed while the terminal answers are read as keys, in order: the disclaimer takes the
// N, the closing screen the q, whatever replies came between them.
TEST(Probe, KeysTypedDuringTheWaitAreReadInOrderAndNeverTakenForReplies) {
    const std::size_t half = kXterm.find("\x1b]4;8");
    PtyRun run(answering("xterm", {"N", kXterm.substr(0, half), "\x1b[A", kXterm.substr(half, 5), "q",
                                   kXterm.substr(half + 5)}));
    EXPECT_TRUE(testing_support::ended_with_status_0(run)) << run.screen().row_text(12);
    EXPECT_TRUE(run.screen().contains(kClosing));
}

// A BBS terminal that answers as CTerm gets the code page's own bytes, whatever TERM and
// the locale say.
TEST(Probe, ACtermAnswerGivesTheCodePagesOwnBytes) {
    PtyRun run(answering("xterm", {kCterm}));
    ASSERT_TRUE(run.wait_for([](const VtermScreen& s) { return s.contains("TINTOMAGRAVELLO"); }));
    const std::string_view drawn = testing_support::drawn_output(run.received());
    EXPECT_NE(drawn.find("\xb1\xb1\xb1"), std::string_view::npos) << "the title band's shade is not code 177";
    EXPECT_EQ(drawn.find("\xe2\x96\x92"), std::string_view::npos) << "the shade went as UTF-8";
}

// A terminal that answers nothing costs the deadline, once: the first frame comes after it,
// and the keys that follow are answered without another wait.
TEST(Probe, ASilentTerminalCostsTheDeadlineOnce) {
    RunOptions options;
    options.answers = Answers::Nothing;
    PtyRun run(options);
    ASSERT_TRUE(run.wait_for(shows_disclaimer));
    EXPECT_GE(Clock::now() - run.started(), terminal::kProbeWait);
    EXPECT_TRUE(title_drawn_in(run.screen(), testing_support::kDefaultColors));
    run.send("N");
    ASSERT_TRUE(shows_text(run, kClosing));
    run.send("\r");
    EXPECT_TRUE(testing_support::ended_with_status_0(run));
    const std::string& bytes = run.received();
    const std::size_t asked = bytes.find(kAskDeviceAttributes);
    ASSERT_NE(asked, std::string::npos);
    EXPECT_EQ(bytes.find(kAskDeviceAttributes, asked + 1), std::string::npos) << "asked twice";
}

// Keys from a file or a pipe are never mixed with a terminal's answers: nothing is asked.
TEST(Probe, NothingIsAskedWhenTheKeysAreNotTheTerminals) {
    const auto streamed = testing_support::run_streamed("N\r");
    ASSERT_TRUE(streamed.status && streamed.status->exited);
    EXPECT_EQ(streamed.output.find(kAskDeviceAttributes), std::string::npos);

    const std::string path = ::testing::TempDir() + "tmg_probe_keys_" + std::to_string(::getpid());
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("N\r", file);
        std::fclose(file);
    }
    RunOptions options;
    options.stdin_path = path;
    options.answers = Answers::Emulator;
    PtyRun run(options);
    EXPECT_TRUE(testing_support::ended_with_status_0(run));
    std::remove(path.c_str());
    EXPECT_TRUE(run.screen().contains(kClosing));
    EXPECT_EQ(run.received().find(kAskDeviceAttributes), std::string::npos);
    EXPECT_EQ(run.received().find("\x1bP"), std::string::npos);
}

// The cursor style the terminal reported (xterm: 2, a steady block) is the one it gets back,
// at a normal end, while stopped, at an end signal and from the crash handler; DECSCUSR 0
// only where none was reported.
enum class End { Normal, Stop, Signal, Crash };

struct CursorCase {
    const char* name;
    std::string replies;
    End end;
    bool blinks_after;
    std::string_view style;
};

void PrintTo(const CursorCase& c, std::ostream* out) { *out << c.name; }

class CursorGivenBack : public ::testing::TestWithParam<CursorCase> {};

TEST_P(CursorGivenBack, AsTheTerminalReportedIt) {
    const CursorCase& c = GetParam();
    RunOptions options = answering("xterm", {c.replies});
    options.job_control = c.end == End::Stop;
    PtyRun run(options);
    ASSERT_TRUE(run.wait_for(shows_disclaimer));
    run.take_output();
    switch (c.end) {
    case End::Normal:
        run.send("N");
        ASSERT_TRUE(shows_text(run, kClosing));
        run.send("\r");
        EXPECT_TRUE(testing_support::ended_with_status_0(run));
        break;
    case End::Stop:
        run.kill(SIGTSTP);
        ASSERT_TRUE(run.wait_for([](const VtermScreen& s) { return s.cursor_visible(); }));
        // The terminal is handed back just before the stop; the continue below must find the
        // program stopped, or it is lost and nothing is drawn again.
        ASSERT_TRUE(testing_support::wait_until_stopped(run.pid())) << "the program did not stop";
        break;
    case End::Signal:
        run.kill(SIGTERM);
        ASSERT_TRUE(run.wait_exit().has_value());
        break;
    case End::Crash:
        run.kill(SIGSEGV);
        ASSERT_TRUE(run.wait_exit().has_value());
        break;
    }
    const std::string after = run.take_output();
    EXPECT_NE(after.find(c.style), std::string::npos) << testing_support::readable(after);
    EXPECT_EQ(run.screen().cursor_shape(), TerminalCursorShape::Block);
    EXPECT_EQ(run.screen().cursor_blinks(), c.blinks_after);
    EXPECT_TRUE(run.screen().cursor_visible());
    if (c.end == End::Stop) {
        run.kill(SIGCONT);
        ASSERT_TRUE(run.wait_for([](const VtermScreen& s) { return !s.cursor_visible(); })) << "not drawn again";
    }
}

const CursorCase kCursorCases[] = {
    {"SteadyBlockAtTheEnd", kXterm, End::Normal, false, "\x1b[2 q"},
    {"SteadyBlockWhileStopped", kXterm, End::Stop, false, "\x1b[2 q"},
    {"SteadyBlockAtAnEndSignal", kXterm, End::Signal, false, "\x1b[2 q"},
    {"SteadyBlockAfterACrash", kXterm, End::Crash, false, "\x1b[2 q"},
    {"TheTerminalsOwnWhereNoneWasReported", "\x1b[?62c", End::Normal, true, "\x1b[0 q"},
};

INSTANTIATE_TEST_SUITE_P(Ends, CursorGivenBack, ::testing::ValuesIn(kCursorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Everything libvterm answers: it keeps 24-bit colors, so it gets them.
TEST(Probe, LibvtermsOwnAnswersAreTakenAtTheirWord) {
    RunOptions options;
    options.answers = Answers::Emulator;
    PtyRun run(options);
    ASSERT_TRUE(run.wait_for(shows_disclaimer));
    EXPECT_TRUE(title_drawn_in(run.screen(), ColorMode::TrueColor));
}

}  // namespace
