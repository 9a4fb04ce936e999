// Only what was typed is a key: the real program in a pseudo-terminal whose terminal answers
// on a schedule (bytes and times after the queries) as slow links, serial lines, job control
// and signals make real ones answer: replies split at every byte, trickling at 300 baud, cut
// across the deadline, in 8-bit form, late; keys typed among them. In every case the user types
// "y" (the disclaimer's answer) and "12" (the first prompt's), and exactly that must show.
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process_state.h"
#include "support/pty_run.h"
#include "support/readable_bytes.h"
#include "support/reported_palettes.h"
#include "support/vterm_screen.h"
#include "terminal/capabilities.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Answers;
using testing_support::PtyRun;
using testing_support::RunOptions;
using testing_support::Scheduled;
using testing_support::VtermScreen;
using std::chrono::milliseconds;

constexpr int kPromptRow = 20;
constexpr int kDisclaimerRow = 23;
const std::string kFirstPrompt = "SELECT BORDER BACKGROUND COLOR BY NUMBER";

// The answers xterm 379 gave (measured), DA1 last; one of them alone where a case needs it.
const std::string kXtermSetting = "\x1bP1$r0;38:2::1:2:3m\x1b\\";
const std::string kXtermVersion = "\x1bP>|XTerm(379)\x1b\\";
const std::string kXtermMode = "\x1b[?2026;0$y";
const std::string kXtermCursor = "\x1bP1$r2 q\x1b\\";
const std::string kXtermSecondary = "\x1b[>41;379;0c";
const std::string kXtermPrimary = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
const std::string kXterm = kXtermSetting + kXtermVersion + kXtermMode + kXtermCursor +
                           testing_support::palette_answers(testing_support::kXtermPalette, "\x1b\\") + kXtermSecondary +
                           kXtermPrimary;
// kitty 0.26.5 and Konsole 22.12.3, whose version answers once crossed the deadline.
const std::string kKittyVersion = "\x1bP>|kitty(0.26.5)\x1b\\";
const std::string kKittyBefore = "\x1bP0+r524742\x1b\\\x1bP0+r5463\x1b\\\x1bP1$r38:2:1:2:3m\x1b\\";
const std::string kKittyAfter = "\x1b[?2026;2$y\x1bP1$r1 q\x1b\\\x1b[>1;4000;26c\x1b[?62;c";
const std::string kKonsoleVersion = "\x1bP>|Konsole 22.12.3\x1b\\";
const std::string kKonsoleAfter = "\x1b[>1;115;0c\x1b[?62;1;4c";

// A mode report (whose "$y" would answer the disclaimer) and the device attributes, at 300
// baud: a byte every 30 ms.
const std::string kTrickled = kXtermMode + kXtermSecondary + kXtermPrimary;
const milliseconds kTrickleTime = 30ms * static_cast<int>(kTrickled.size());

// The replies with 8-bit controls: CSI, DCS and OSC as one byte each, ST as 0x9C.
std::string eight_bit(std::string_view replies) {
    std::string bytes;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const char next = i + 1 < replies.size() ? replies[i + 1] : '\0';
        if (replies[i] == '\x1b' && (next == '[' || next == 'P' || next == ']' || next == '\\')) {
            bytes += next == '[' ? '\x9b' : next == 'P' ? '\x90' : next == ']' ? '\x9d' : '\x9c';
            ++i;
            continue;
        }
        bytes += replies[i];
    }
    return bytes;
}

using Moments = std::vector<Scheduled>;

Scheduled at(milliseconds when, std::string bytes) { return {when, std::move(bytes), 0}; }
Scheduled signal_at(milliseconds when, int signal) { return {when, {}, signal}; }

// `bytes` one byte a write, `gap` apart from `from` on.
std::vector<Scheduled> byte_by_byte(milliseconds from, milliseconds gap, std::string_view bytes) {
    std::vector<Scheduled> moments;
    for (std::size_t i = 0; i < bytes.size(); ++i) moments.push_back(at(from + gap * static_cast<int>(i), std::string(1, bytes[i])));
    return moments;
}

// The user's keys: the disclaimer's answer, then the first prompt's.
std::vector<Scheduled> typed(milliseconds when) { return {at(when, "y"), at(when + 100ms, "12")}; }

std::vector<Scheduled> operator+(std::vector<Scheduled> a, const std::vector<Scheduled>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The reply `reply` cut right after its ESC at 950 ms, its rest at 1.1 s, DA1 after it.
std::vector<Scheduled> cut_after_escape(const std::string& reply) {
    std::vector<Scheduled> moments = {at(950ms, "\x1b"), at(1100ms, reply.substr(1))};
    if (reply != kXtermPrimary) moments.push_back(at(1100ms, kXtermPrimary));
    return moments + typed(1600ms);
}

struct ReplyCase {
    const char* name;
    std::vector<Scheduled> schedule;
};

void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

std::vector<ReplyCase> reply_cases() {
    return {
        {"KittysVersionAcrossTheDeadline",
         Moments{at(0ms, kKittyBefore), at(990ms, "\x1b"), at(1040ms, kKittyVersion.substr(1) + kKittyAfter)} + typed(1500ms)},
        {"KonsolesVersionAcrossTheDeadline",
         Moments{at(990ms, "\x1b"), at(1040ms, kKonsoleVersion.substr(1) + kKonsoleAfter)} + typed(1500ms)},
        {"EveryReplySplitAtEveryByte", byte_by_byte(0ms, 2ms, kXterm) + typed(2ms * static_cast<int>(kXterm.size()) + 400ms)},
        // From 1.8 s on: the trickle runs well past the deadline, and twice past it.
        {"DeviceAttributesAt300Baud", byte_by_byte(1800ms, 30ms, kTrickled) + typed(1800ms + kTrickleTime + 400ms)},
        {"EveryReplyIn8BitForm", Moments{at(50ms, eight_bit(kXterm))} + typed(500ms)},
        {"RepliesIn8BitFormAt300Baud",
         byte_by_byte(0ms, 30ms, eight_bit(kXtermMode + kXtermPrimary)) +
             typed(30ms * static_cast<int>(eight_bit(kXtermMode + kXtermPrimary).size()) + 400ms)},
        {"AVersionEndedBy8BitStThenDeviceAttributesAndKeys",
         {at(0ms, "\x1bP>|XTerm(379)\x9c"), at(20ms, kXtermPrimary), at(50ms, "y"), at(75ms, "1"), at(100ms, "2")}},
        {"AModeReportCutAfterItsEscAtTheDeadline", cut_after_escape(kXtermMode)},
        {"APaletteEntryCutAfterItsEscAtTheDeadline", cut_after_escape("\x1b]4;3;rgb:cdcd/cdcd/0000\x1b\\")},
        {"SecondaryAttributesCutAfterTheirEscAtTheDeadline", cut_after_escape(kXtermSecondary)},
        {"PrimaryAttributesCutAfterTheirEscAtTheDeadline", cut_after_escape(kXtermPrimary)},
        {"KeysTypedAmongTheReplies",
         {at(50ms, kXtermSetting + kXtermVersion), at(60ms, "y"), at(70ms, kXtermMode + kXtermSecondary), at(80ms, "1"),
          at(90ms, kXtermPrimary), at(600ms, "2")}},
        // Each signal before the answers, which then trickle at 300 baud.
        {"AResizeDuringTheQueries",
         Moments{signal_at(20ms, SIGWINCH)} + byte_by_byte(60ms, 30ms, kTrickled) + Moments{signal_at(300ms, SIGWINCH)} +
             typed(60ms + kTrickleTime + 400ms)},
        {"AContinueDuringTheQueries",
         Moments{signal_at(20ms, SIGCONT)} + byte_by_byte(60ms, 30ms, kTrickled) + typed(60ms + kTrickleTime + 400ms)},
        {"AStopDuringTheQueries",
         Moments{signal_at(20ms, SIGTSTP)} + byte_by_byte(60ms, 30ms, kTrickled) +
             Moments{signal_at(60ms + kTrickleTime + 500ms, SIGCONT)} + typed(60ms + kTrickleTime + 1000ms)},
        {"AnswersOverASatelliteLink", Moments{at(1400ms, kXterm)} + typed(2000ms)},
    };
}

// What the first prompt shows typed after it.
std::string typed_at_prompt(const VtermScreen& s) {
    const std::string row = s.row_text(kPromptRow);
    const std::size_t prompt = row.find(kFirstPrompt);
    if (prompt == std::string::npos) return {};
    std::string rest = row.substr(prompt + kFirstPrompt.size());
    const std::size_t colon = rest.find(':');
    if (colon != std::string::npos) rest.erase(0, colon + 1);
    rest.erase(0, rest.find_first_not_of(' '));
    rest.erase(rest.find_last_not_of(' ') + 1);
    return rest;
}

RunOptions scheduled(std::vector<Scheduled> schedule) {
    RunOptions options;
    options.answers = Answers::Scheduled;
    options.schedule = std::move(schedule);
    return options;
}

class ScheduledReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ScheduledReplies, OnlyTheKeysTypedReachTheScreens) {
    PtyRun run(scheduled(GetParam().schedule));
    const bool shown = run.wait_for([](const VtermScreen& s) { return typed_at_prompt(s) == "12"; }, 8s);
    EXPECT_TRUE(shown) << "row " << kPromptRow << ": \"" << run.screen().row_text(kPromptRow) << "\"\nrow " << kDisclaimerRow
                       << ": \"" << run.screen().row_text(kDisclaimerRow) << "\"";
    EXPECT_TRUE(run.running());
}

INSTANTIATE_TEST_SUITE_P(Schedules, ScheduledReplies, ::testing::ValuesIn(reply_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The title's light-blue letters, as the renderer in `mode` draws them.
bool title_in(const VtermScreen& s, terminal::ColorMode mode) {
    constexpr int kLightBlue = 9;
    return s.row_text(kDisclaimerRow).find("<Y/N?>") != std::string::npos &&
           s.color_shows(s.cell(1, 4).foreground, kLightBlue, mode);
}

// The cursor style in answers that come after the deadline is the one a crash gives back,
// as the normal end does.
TEST(LateAnswers, GiveTheirCursorStyleBackAfterACrash) {
    PtyRun run(scheduled({at(1400ms, kXterm)}));
    ASSERT_TRUE(run.wait_for_frame([](const VtermScreen& s) { return title_in(s, terminal::ColorMode::TrueColor); }, 4s))
        << run.screen().describe(1, 4);
    run.take_output();
    run.kill(SIGSEGV);
    ASSERT_TRUE(run.wait_exit().has_value());
    const std::string after = run.take_output();
    EXPECT_NE(after.find("\x1b[2 q"), std::string::npos) << testing_support::readable(after);
    EXPECT_EQ(after.find("\x1b[0 q"), std::string::npos) << testing_support::readable(after);
}

// Answers that come after the deadline change the decision: the screen is drawn again, once,
// in the better mode.
TEST(LateAnswers, RepaintTheScreenOnceInTheBetterMode) {
    PtyRun run(scheduled({at(1400ms, kXterm)}));
    ASSERT_TRUE(run.wait_for([](const VtermScreen& s) { return title_in(s, terminal::ColorMode::Ansi16); }, 3s))
        << run.screen().row_text(kDisclaimerRow);
    const std::size_t first = run.received().size();
    ASSERT_TRUE(run.wait_for([](const VtermScreen& s) { return title_in(s, terminal::ColorMode::TrueColor); }, 3s))
        << run.screen().describe(1, 4);
    EXPECT_GT(run.received().size(), first);
    // Drawn in full once more: the title's name goes out twice as often as in the first frame.
    const auto count = [](std::string_view bytes) {
        std::size_t n = 0;
        for (std::size_t at = bytes.find("TINTOMAGRAVELLO"); at != std::string_view::npos; at = bytes.find("TINTOMAGRAVELLO", at + 1)) ++n;
        return n;
    };
    const std::string_view bytes = run.received();
    ASSERT_GT(count(bytes.substr(0, first)), 0u);
    EXPECT_EQ(count(bytes), 2 * count(bytes.substr(0, first)));
}

// A terminal that answers nothing, not even DA1: the screen stays clean while the deadline
// runs, and the queries' line is erased in the same write that asked them.
TEST(SilentTerminal, SeesACleanScreenWhileTheDeadlineRuns) {
    RunOptions options;
    options.answers = Answers::Nothing;
    PtyRun run(options);
    ASSERT_TRUE(run.wait_for([&](const VtermScreen&) { return run.received().find("\x1b[c") != std::string::npos; }, 3s));
    const std::string& bytes = run.received();
    EXPECT_NE(bytes.find("\x1b[c\r\x1b[K"), std::string::npos) << testing_support::readable(bytes);
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(run.screen().row_text(row).find_first_not_of(' '), std::string::npos) << row;
}

}  // namespace

namespace {

// Keys typed while the program is stopped wait in the terminal, more than one read's worth;
// when it runs again, no read size cuts a key: every Left arrow is a Left arrow.
TEST(TypedWhileStopped, NoReadCutsAKey) {
    for (const std::string first : {"123", "1234"}) {
        SCOPED_TRACE(first);
        PtyRun run;
        ASSERT_TRUE(run.wait_for_text(kDisclaimerRow, "<Y/N?>"));
        run.send("y");
        ASSERT_TRUE(run.wait_for_text(kPromptRow, kFirstPrompt));
        run.kill(SIGSTOP);
        ASSERT_TRUE(testing_support::wait_until_stopped(run.pid())) << "the program did not stop";
        std::string typed = first;
        for (int i = 0; i < 200; ++i) typed += "\x1b[D";
        run.send(typed);
        run.kill(SIGCONT);
        // The cursor back at the answer's first character, and the answer as typed.
        const bool shown = run.wait_for([&](const VtermScreen& s) {
            return typed_at_prompt(s) == first && static_cast<std::size_t>(s.cursor_column()) == s.row_text(kPromptRow).find(first) + 1;
        });
        EXPECT_TRUE(shown) << "\"" << run.screen().row_text(kPromptRow) << "\", cursor at column " << run.screen().cursor_column();
    }
}

}  // namespace
