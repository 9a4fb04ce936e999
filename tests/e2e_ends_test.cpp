// The real program's ends against what a slow, stalled or foreign terminal does around them: an
// end while the terminal's answers are still on their way, an end while the terminal takes no
// output, a start in the background, a crash with standard output gathered. Whatever the link
// did, the terminal gets its settings and modes back and the shell gets none of the answers.
//
// The fake terminal is the pseudo-terminal runner with its own answers switched off: what it
// answers, and when, is each case's schedule of bytes and times from the moment the questions
// were seen.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "guide/screen_flow.h"
#include "support/flow_output.h"
#include "support/memory_device.h"
#include "support/process_state.h"
#include "support/pty_run.h"
#include "support/screen_texts.h"
#include "support/vterm_screen.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace std::chrono_literals;
using testing_support::blocked_in;
using testing_support::ExitStatus;
using testing_support::has_ended;
using testing_support::left_behind;
using testing_support::process_state;
using testing_support::PtyRun;
using testing_support::remaining_ms;
using testing_support::RunOptions;
using testing_support::terminal_settings_change;
using testing_support::VtermScreen;
using testing_support::wait_until;

// --- waiting and judging -------------------------------------------------------------------

RunOptions job() {
    RunOptions options;
    options.job_control = true;
    return options;
}

::testing::AssertionResult ended_with(const std::optional<ExitStatus>& outcome, const ExitStatus& expected) {
    if (!outcome) return ::testing::AssertionFailure() << "the program did not end";
    if (!(*outcome == expected))
        return ::testing::AssertionFailure() << "the program " << testing_support::describe(*outcome) << ", expected it "
                                             << testing_support::describe(expected);
    return ::testing::AssertionSuccess();
}

constexpr ExitStatus kStatus0{true, 0, false, 0, 0};
ExitStatus killed_by(int signal) { return ExitStatus{false, -1, true, signal, 0}; }

// A fault's core dump is of no use here.
void no_core_dumps() {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}


// What the emulator does not follow: a synchronized update (mode 2026) the output leaves open,
// and output that stops inside a character or an escape sequence, which would take the
// shell's first bytes into it.
std::string left_unfinished(std::string_view output) {
    std::string problems;
    const std::size_t opened = output.rfind("\x1b[?2026h"), closed = output.rfind("\x1b[?2026l");
    if (opened != std::string_view::npos && (closed == std::string_view::npos || closed < opened))
        problems += "a synchronized update is left open; ";
    std::size_t continuation = 0;
    for (auto it = output.rbegin(); it != output.rend() && (static_cast<unsigned char>(*it) & 0xC0) == 0x80; ++it) ++continuation;
    if (continuation < output.size()) {
        const auto lead = static_cast<unsigned char>(output[output.size() - 1 - continuation]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (length > continuation + 1) problems += "the output ends inside a character; ";
    }
    const std::size_t escape = output.rfind('\x1b');
    if (escape != std::string_view::npos) {
        const std::string_view last = output.substr(escape);
        // A control sequence ends at its final byte; anything else here ends at its second.
        const bool csi = last.size() >= 2 && last[1] == '[';
        const bool finished = csi ? std::any_of(last.begin() + 2, last.end(), [](char c) { return c >= 0x40 && c <= 0x7e; })
                                  : last.size() >= 2;
        if (!finished) problems += "the output ends inside an escape sequence; ";
    }
    return problems;
}

const std::string kTitleLine(testing_support::words_of(testing_support::texts::kTitleLine));
const std::string& kDisclaimerQuestion = testing_support::texts::kDisclaimer2;

bool shows_title(const VtermScreen& s) {
    return s.row_text(2).find(kTitleLine) != std::string::npos && s.row_text(23).find(kDisclaimerQuestion) != std::string::npos;
}

// ===========================================================================================
// An end while the terminal's answers are on their way: the end waits for them (until the
// last, the primary device attributes, at most as long as the start would have waited) and
// throws them away, so that none is echoed and none is left for the shell to read as keys.

// The answers of an xterm to the questions the program asks it, in the order it asks them.
const std::vector<std::string> kXtermAnswers = {
    "\x1bP0+r524742\x1b\\",                              // XTGETTCAP RGB: unknown
    "\x1bP0+r5463\x1b\\",                                // XTGETTCAP Tc: unknown
    "\x1bP1$r0;38:2::1:2:3m\x1b\\",                      // DECRQSS SGR
    "\x1bP>|XTerm(379)\x1b\\",                           // XTVERSION
    "\x1b[?2026;0$y",                                    // DECRPM 2026: not known
    "\x1bP1$r2 q\x1b\\",                                 // DECRQSS DECSCUSR
    "\x1b[>41;379;0c",                                   // DA2
    "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",            // DA1, the last answer
};

std::string all_of(const std::vector<std::string>& answers) {
    std::string bytes;
    for (const std::string& answer : answers) bytes += answer;
    return bytes;
}

// One thing the fake terminal does, `at` after the questions came.
struct Event {
    milliseconds at;
    std::string bytes;  // typed as the terminal's answer
    int signal = 0;     // or: sent to the program
};

using Schedule = std::vector<Event>;

// `bytes` one at a time from `from` on, `gap` apart: a slow serial line.
Schedule trickled(std::string_view bytes, milliseconds from, milliseconds gap) {
    Schedule events;
    for (std::size_t i = 0; i < bytes.size(); ++i) events.push_back({from + gap * static_cast<int>(i), std::string(1, bytes[i])});
    return events;
}

Schedule operator+(Schedule a, const Schedule& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::stable_sort(a.begin(), a.end(), [](const Event& x, const Event& y) { return x.at < y.at; });
    return a;
}

struct OwedCase {
    const char* name;
    Schedule schedule;
};

void PrintTo(const OwedCase& c, std::ostream* out) { *out << c.name; }

Schedule end_at_20ms(int signal) { return {{20ms, "", signal}}; }

std::vector<OwedCase> owed_cases() {
    const std::string answers = all_of(kXtermAnswers);
    const std::string& da1 = kXtermAnswers.back();
    const std::size_t half = answers.size() / 2;
    Schedule apart;
    for (std::size_t i = 0; i < kXtermAnswers.size(); ++i) apart.push_back({60ms * static_cast<int>(i + 1), kXtermAnswers[i]});
    return {
        {"AllAnswersAt100ms", end_at_20ms(SIGTERM) + Schedule{{100ms, answers}}},
        {"EachAnswerApart", end_at_20ms(SIGQUIT) + apart},
        // 300 baud, a byte every 33 ms, from a terminal that gives device attributes only: the
        // answer is still under way when the wait is over, and is read to its end.
        {"DeviceAttributesAt300Baud", end_at_20ms(SIGHUP) + trickled(da1, 30ms, 33ms)},
        // The first half came before the end, the rest after it.
        {"AnswersSplitAcrossTheEnd", end_at_20ms(SIGINT) + Schedule{{10ms, answers.substr(0, half)}, {250ms, answers.substr(half)}}},
        // The last answer cut after its ESC, the rest late: the end waits out the whole wait.
        {"LastAnswerCutAfterItsEsc",
         end_at_20ms(SIGTERM) + Schedule{{10ms, answers.substr(0, answers.size() - da1.size() + 1)},
                                         {600ms, da1.substr(1)}}},
        // Answers a byte every 2 ms: the end comes in the middle of one.
        {"AnswersTrickling", end_at_20ms(SIGTERM) + trickled(answers, 5ms, 2ms)},
    };
}

class EndWhileAnswersAreOwed : public ::testing::TestWithParam<OwedCase> {};

// Plays `schedule` from `asked` on. The times are the fake terminal's own: its answers come
// when they come, whether or not the program is still there to read them. Nothing is read from
// the terminal meanwhile, so that the end is not collected before the last answer was typed.
void play(PtyRun& run, Clock::time_point asked, const Schedule& schedule) {
    for (const Event& event : schedule) {
        ::poll(nullptr, 0, remaining_ms(asked + event.at));
        if (event.signal != 0) {
            ::kill(run.pid(), event.signal);
        } else {
            run.send(event.bytes);
        }
    }
}

// What of the answers the shell gets once the program has ended: bytes left to read as keys,
// and answers the terminal echoed, which ECHOCTL shows with their ESC as ^[.
std::string reached_the_shell(const PtyRun& run) {
    std::string problems;
    if (run.unread_after().value_or(-1) != 0)
        problems += std::to_string(run.unread_after().value_or(-1)) + " bytes are left for the shell to read; ";
    for (const std::string& answer : kXtermAnswers) {
        if (run.received().find(answer.substr(1)) != std::string::npos) problems += "the terminal echoed " + answer.substr(1) + "; ";
    }
    return problems;
}

TEST_P(EndWhileAnswersAreOwed, NothingOfThemReachesTheShell) {
    RunOptions options = job();
    options.answers = testing_support::Answers::Nothing;
    PtyRun run(options);
    ASSERT_TRUE(run.wait_for([&](const VtermScreen&) { return run.received().find("\x1b[c") != std::string::npos; }))
        << "the program never asked for the device attributes";
    play(run, Clock::now(), GetParam().schedule);
    EXPECT_TRUE(ended_with(run.wait_exit(), kStatus0));
    EXPECT_EQ(terminal_settings_change(run), "");
    EXPECT_EQ(reached_the_shell(run), "");
    EXPECT_EQ(left_behind(run.screen()), "");
}

INSTANTIATE_TEST_SUITE_P(Schedules, EndWhileAnswersAreOwed, ::testing::ValuesIn(owed_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ===========================================================================================
// An end while the terminal has stopped reading for longer than the end may wait: the frames
// it has not taken are thrown away, and when it reads again it gets the hand-back, last.

class EndWhileTheTerminalStalls : public ::testing::TestWithParam<int> {};

// Nothing of the terminal is read from here on: each resize queues a whole frame, until one
// no longer fits and the program is held in its write.
::testing::AssertionResult pile_up_frames(PtyRun& run) {
    for (int i = 0; i < 400 && blocked_in(run.pid()) != SYS_write; ++i) {
        run.resize(25 + i % 2, 80);
        wait_until([&] { return blocked_in(run.pid()) == SYS_write || process_state(run.pid()) == 'S'; }, 200ms);
    }
    if (wait_until([&] { return blocked_in(run.pid()) == SYS_write; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the program is not held in a write";
}

TEST_P(EndWhileTheTerminalStalls, TheHandBackComesLastWhenItReadsAgain) {
    const int signal = GetParam();
    no_core_dumps();
    PtyRun run(job());
    ASSERT_TRUE(run.wait_for(shows_title));
    ASSERT_TRUE(pile_up_frames(run));
    run.kill(signal);
    ASSERT_TRUE(wait_until([&] { return has_ended(run.pid()); }, 2s)) << "still running with its output held";
    const bool crash = signal == SIGSEGV || signal == SIGABRT;
    // Read again, the terminal gets what is left of the pile (whatever the kernel keeps on
    // its side), then the hand-back.
    EXPECT_TRUE(ended_with(run.wait_exit(), crash ? killed_by(signal) : kStatus0));
    EXPECT_EQ(terminal_settings_change(run), "");
    EXPECT_EQ(left_unfinished(run.received()) + left_behind(run.screen()), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, EndWhileTheTerminalStalls, ::testing::Values(SIGTERM, SIGQUIT, SIGHUP, SIGSEGV, SIGABRT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// ===========================================================================================
// A start in the background: nothing of the terminal changes, and nothing is written or asked,
// until the job is brought to the foreground; it waits stopped, as a shell's job does.

struct BackgroundCase {
    const char* name;
    std::vector<int> ignored;  // the signals it starts with ignored
};

void PrintTo(const BackgroundCase& c, std::ostream* out) { *out << c.name; }

class BackgroundStart : public ::testing::TestWithParam<BackgroundCase> {};

// The program, started in the background, stopped before it changed anything.
::testing::AssertionResult waits_untouched(PtyRun& run) {
    if (!wait_until([&] { return process_state(run.pid()) == 'T'; }, 3s))
        return ::testing::AssertionFailure() << "the program did not stop to wait (state " << process_state(run.pid()) << ")";
    // Stopped: everything it wrote is there to read now.
    run.wait_for([](const VtermScreen&) { return false; }, 1ms);
    if (!run.received().empty()) return ::testing::AssertionFailure() << "it wrote " << run.received().size() << " bytes";
    const std::string change = testing_support::termios_difference(run.termios_before(), run.termios_now());
    if (!change.empty()) return ::testing::AssertionFailure() << "it changed the settings:\n" << change;
    return ::testing::AssertionSuccess();
}

RunOptions background_job(const BackgroundCase& c) {
    RunOptions options = job();
    options.background = true;
    options.ignored_signals = c.ignored;
    return options;
}

TEST_P(BackgroundStart, WaitsForTheForegroundBeforeItChangesAnything) {
    PtyRun run(background_job(GetParam()));
    ASSERT_TRUE(waits_untouched(run));
    run.bring_to_foreground();
    ASSERT_TRUE(run.wait_for(shows_title)) << "brought to the foreground, the program did not start";
    run.kill(SIGTERM);
    EXPECT_TRUE(ended_with(run.wait_exit(), kStatus0));
    EXPECT_EQ(terminal_settings_change(run), "");
    EXPECT_EQ(left_behind(run.screen()), "");
}

// Told to end while it waits: it ends without ever having touched the terminal.
TEST_P(BackgroundStart, AnEndWhileWaitingLeavesTheTerminalUntouched) {
    PtyRun run(background_job(GetParam()));
    ASSERT_TRUE(waits_untouched(run));
    run.kill(SIGTERM);
    run.kill(SIGCONT);  // as a shell's `kill` does for a stopped job
    EXPECT_TRUE(ended_with(run.wait_exit(), kStatus0));
    EXPECT_EQ(terminal_settings_change(run), "");
    EXPECT_EQ(run.received(), "") << "it wrote to a terminal it did not own";
}

INSTANTIATE_TEST_SUITE_P(Dispositions, BackgroundStart,
                         ::testing::Values(BackgroundCase{"StopsOnTheTerminalAsUsual", {}},
                                           BackgroundCase{"TerminalStopIgnored", {SIGTTOU}},
                                           BackgroundCase{"BothTerminalStopsIgnored", {SIGTTOU, SIGTTIN}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ===========================================================================================
// A crash with texts gathered for standard output: they are sent, once, after the terminal is
// handed back. The program is held in a frame's write (the terminal's flow control) right
// after a key whose texts went into the gathering.

std::string file_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Keys typed at the terminal, the texts going to a file.
testing_support::MemoryDevice::Options texts_to_a_file() {
    testing_support::MemoryDevice::Options streams;
    streams.output_is_terminal = false;
    return streams;
}

class CrashWithTextsGathered : public ::testing::TestWithParam<int> {};

TEST_P(CrashWithTextsGathered, SendsThemOnceAfterTheHandBack) {
    const int signal = GetParam();
    no_core_dumps();
    const std::string path = ::testing::TempDir() + "tmg_crash_output_" + std::to_string(::getpid());
    RunOptions options = job();
    options.stdout_path = path;
    PtyRun run(options);
    ASSERT_TRUE(wait_until([&] { return file_text(path).find(kDisclaimerQuestion) != std::string::npos; }))
        << "the title's texts never came";
    ASSERT_TRUE(wait_until([&] { return testing_support::waits_without_time_limit(run.pid()); }));
    const std::string before = file_text(path);
    run.stop_output();
    run.send("y");
    ASSERT_TRUE(wait_until([&] { return blocked_in(run.pid()) == SYS_write; })) << "the program is not held in a write";
    ASSERT_EQ(file_text(path), before) << "the texts of the key were sent before its frame";
    run.kill(signal);
    EXPECT_TRUE(ended_with(run.wait_exit(), killed_by(signal)));
    run.resume_output();
    EXPECT_EQ(terminal_settings_change(run), "");
    const std::string after = file_text(path);
    const std::string whole = testing_support::flow_output("y", texts_to_a_file());
    EXPECT_GT(after.size(), before.size()) << "the gathered texts were lost";
    EXPECT_EQ(after, whole.substr(0, after.size())) << "the output is not what the program wrote, once";
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashWithTextsGathered, ::testing::Values(SIGSEGV, SIGABRT, SIGBUS),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Everything that comes from `fd` until its writer has gone, for five seconds at most.
std::string read_to_the_end(int fd) {
    std::string received;
    const auto deadline = Clock::now() + 5s;
    for (pollfd p{fd, POLLIN, 0}; remaining_ms(deadline) > 0 && ::poll(&p, 1, remaining_ms(deadline)) > 0;) {
        if (!testing_support::read_available(fd, received)) break;
    }
    return received;
}

// `keys` in a file of their own, removed with it.
class KeyFile {
public:
    explicit KeyFile(const std::string& keys) : path_(::testing::TempDir() + "tmg_crash_keys_" + std::to_string(::getpid())) {
        std::ofstream(path_, std::ios::binary) << keys;
    }
    ~KeyFile() { std::remove(path_.c_str()); }
    KeyFile(const KeyFile&) = delete;
    KeyFile& operator=(const KeyFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// `received` is the beginning of `whole`, at least the pipe's 4 KiB of it.
::testing::AssertionResult begins_once(const std::string& whole, const std::string& received) {
    if (whole.size() < 2 * 65536) return ::testing::AssertionFailure() << "too little output to tell";
    if (received.size() < 4096) return ::testing::AssertionFailure() << "only " << received.size() << " bytes came";
    if (received != whole.substr(0, received.size()))
        return ::testing::AssertionFailure() << "the output is not what the program wrote, once (" << received.size() << " bytes)";
    return ::testing::AssertionSuccess();
}

// A crash while a piece of the texts is being written to a reader that takes it slowly: how
// much of that write went is not known, so nothing more is sent, and the reader, reading on,
// gets what the program wrote and never a byte of it twice.
TEST(CrashWhileTextsAreSent, NothingGoesTwice) {
    no_core_dumps();
    // Keys that go round the guide's loop often enough for pieces of 64 KiB.
    std::string keys = "y";
    for (int i = 0; i < 200; ++i) keys += "7\r0\r6\r9\rsyqy";
    const KeyFile key_file(keys);
    int output[2];
    ASSERT_TRUE(::pipe2(output, O_CLOEXEC) == 0 && ::fcntl(output[1], F_SETPIPE_SZ, 4096) >= 4096) << "no small pipe";
    RunOptions options = job();
    options.stdin_path = key_file.path();
    options.stdout_fd = output[1];
    PtyRun run(options);
    ::close(output[1]);
    ASSERT_TRUE(wait_until([&] { return blocked_in(run.pid()) == SYS_write; })) << "the program is not held in a write";
    run.kill(SIGSEGV);
    // Read on as the crash is handled, so that a second sending would find room.
    const std::string received = read_to_the_end(output[0]);
    ::close(output[0]);
    EXPECT_TRUE(ended_with(run.wait_exit(), killed_by(SIGSEGV)));
    EXPECT_TRUE(begins_once(testing_support::flow_output(keys), received));
}

}  // namespace
