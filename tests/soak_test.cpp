// Long runs of the real program on random input. With no terminal: megabytes of random bytes on
// standard input, and the program must take every one of them, end with status 0 at their end,
// keep its memory flat, and write exactly the texts the console gives for those bytes and
// nothing else. In the pseudo-terminal: random keys in every form (escape sequences whole and
// cut in two, control strings, bursts of typed-ahead text) with resizes in between; afterwards
// the program must still answer its keys, end with status 0 and leave the terminal as it was,
// and everything it wrote must have been glyphs and its own control sequences.
//
// The inputs come from fixed seeds, so a failure can be run again as it was.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <ostream>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <tuple>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "fuzz/terminal_output.h"
#include "guide/screen_flow.h"
#include "support/memory_device.h"
#include "support/pty_run.h"
#include "support/sanitizers.h"
#include "support/vterm_screen.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing_support::kAddressSanitizer;
using testing_support::remaining_ms;
using testing_support::set_nonblocking;
using testing_support::VtermScreen;

// The stream soak's size: a few seconds of work in a plain build, less with the sanitizers,
// whose every allocation and access costs many times more.
constexpr std::size_t kStreamBytes = kAddressSanitizer ? (512u << 10) : (2u << 20);
// A run of the program that keeps nothing has this much at its peak, whatever it reads.
constexpr long kMostResidentKiB = 8 * 1024;
// And a long run may not hold more than this beyond a short one.
constexpr long kMostGrowthKiB = 1024;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// --- random input ----------------------------------------------------------------------------

using Random = std::mt19937;

std::size_t pick(Random& random, std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); }
bool chance(Random& random, double p) { return std::bernoulli_distribution(p)(random); }

// Keys that would end the run early: N and n answer the questions with no, and byte 3 is the
// interrupt key at a number prompt. Everything else keeps the program going.
bool ends_the_run(unsigned char b) { return b == 'N' || b == 'n' || b == 3; }

// A line that is never a number: random bytes of every kind but the line ends, then a letter
// that no number has, typed last so that nothing erases it, well below the line's limit.
std::string junk_line(Random& random) {
    std::string line;
    const std::size_t length = pick(random, 120);
    while (line.size() < length) {
        const auto b = static_cast<unsigned char>(pick(random, 256));
        if (b == '\r' || b == '\n' || ends_the_run(b)) continue;
        line += static_cast<char>(b);
    }
    return line + "x\r";
}

// One pass through the color guide as a byte stream: bad lines and good ones at the four
// prompts (now and then a selection above its limit), a few keys on the mini color guide, the
// sample menu, and back. Most of the bytes are the bad lines, at which nothing is written to
// standard output, so the output stays near the size of the input.
std::string stream_pass(Random& random) {
    static constexpr std::string_view kGuideKeys = "AaBbCcDd";
    std::string pass;
    for (int prompt = 0; prompt < 4; ++prompt) {
        for (std::size_t i = pick(random, 12); i > 0; --i) pass += junk_line(random);
        if (chance(random, 0.05)) {
            pass += "99\r";  // above every limit: the pause, then the menu again
            pass += static_cast<char>("x\r "[pick(random, 3)]);
            return pass;
        }
        pass += std::to_string(pick(random, prompt % 2 == 0 ? 8 : 16)) + (chance(random, 0.5) ? "\r" : "\n");
    }
    for (int round = static_cast<int>(pick(random, 3)); round >= 0; --round) {
        for (std::size_t i = pick(random, 6); i > 0; --i) pass += kGuideKeys[pick(random, kGuideKeys.size())];
        pass += chance(random, 0.5) ? "S" : "s";
        pass += round > 0 ? "Y" : "x";  // back to the mini guide, or on to the last question
    }
    pass += chance(random, 0.5) ? "Q" : "q";
    pass += "y";  // another menu
    return pass;
}

std::string stream_input(std::uint32_t seed, std::size_t size) {
    Random random(seed);
    std::string input = "Y";
    while (input.size() < size) input += stream_pass(random);
    return input;
}

// --- the stream run ------------------------------------------------------------------------

struct StreamResult {
    std::string output, errors;
    std::size_t taken = 0;  // bytes of input written before the program stopped reading
    std::optional<int> raw_status;
    long peak_kib = 0;
};

// The program with no terminal: `input` on standard input, then its end.
StreamResult run_streamed_measured(std::string_view input, std::chrono::milliseconds timeout) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) fail("pipe2");
    std::string binary = TMG_BINARY;
    std::vector<char*> argv = {binary.data(), nullptr};
    struct sigaction ignore {}, saved {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &saved);  // a program that stops reading must not end this one

    const pid_t pid = ::fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        ::setsid();
        if (::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) ::_exit(126);
        std::signal(SIGPIPE, SIG_DFL);
        ::execve(binary.c_str(), argv.data(), environ);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    set_nonblocking(in[1]);
    set_nonblocking(out[0]);
    set_nonblocking(err[0]);

    StreamResult result;
    int to_child = in[1];
    bool out_open = true, err_open = true;
    const auto deadline = Clock::now() + timeout;
    char buffer[65536];
    while ((out_open || err_open) && remaining_ms(deadline) > 0) {
        if (to_child >= 0 && result.taken == input.size()) {
            ::close(to_child);
            to_child = -1;
        }
        pollfd fds[3] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}, {to_child, POLLOUT, 0}};
        if (::poll(fds, 3, remaining_ms(deadline)) < 0 && errno != EINTR) fail("poll");
        for (auto [index, fd, open, into] : {std::tuple{0, out[0], &out_open, &result.output}, std::tuple{1, err[0], &err_open, &result.errors}}) {
            if (!fds[index].revents) continue;
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0) {
                    into->append(buffer, static_cast<std::size_t>(n));
                    continue;
                }
                if (n == 0 || (errno != EAGAIN && errno != EINTR)) *open = false;
                break;
            }
        }
        if (to_child >= 0 && fds[2].revents) {
            const ssize_t n = ::write(to_child, input.data() + result.taken, input.size() - result.taken);
            if (n > 0) {
                result.taken += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                ::close(to_child);  // nobody reads any more
                to_child = -1;
            }
        }
    }
    if (to_child >= 0) ::close(to_child);
    ::close(out[0]);
    ::close(err[0]);
    if (out_open || err_open) ::kill(pid, SIGKILL);  // out of time
    int raw = 0;
    rusage usage{};
    while (::wait4(pid, &raw, 0, &usage) < 0 && errno == EINTR) {
    }
    ::sigaction(SIGPIPE, &saved, nullptr);
    if (!out_open && !err_open) result.raw_status = raw;
    result.peak_kib = usage.ru_maxrss;
    return result;
}

// What the console writes to standard output for these bytes, run on the in-memory device.
std::string expected_stream_output(std::string_view input) {
    testing_support::MemoryDevice::Options streams;
    streams.input_is_terminal = false;
    streams.output_is_terminal = false;
    testing_support::MemoryDevice device(streams);
    device.type(input);
    console::Console console(device);
    testing_support::ends_program([&] {
        console.start_console();
        guide::run_screen_flow(console);
    });
    return device.output;
}

::testing::AssertionResult exited_with_status_0(const std::optional<int>& raw) {
    if (!raw) return ::testing::AssertionFailure() << "the program did not end in time";
    if (WIFEXITED(*raw) && WEXITSTATUS(*raw) == 0) return ::testing::AssertionSuccess();
    if (WIFSIGNALED(*raw)) return ::testing::AssertionFailure() << "killed by signal " << WTERMSIG(*raw);
    return ::testing::AssertionFailure() << "exited with status " << WEXITSTATUS(*raw);
}

TEST(StreamSoak, MegabytesOfRandomBytesAreAllTakenWithFlatMemoryAndOnlyTheTextsComeOut) {
    constexpr std::uint32_t kSeed = 20240611;
    const std::string input = stream_input(kSeed, kStreamBytes);
    const StreamResult run = run_streamed_measured(input, 60s);
    ASSERT_TRUE(exited_with_status_0(run.raw_status)) << "seed " << kSeed;
    EXPECT_EQ(run.taken, input.size()) << "the program stopped reading early";
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(output_check::first_foreign_text(run.output), "");
    // Byte for byte what the console gives for the same input, so every byte was read once,
    // in order, and nothing was lost or invented between the pipe and the console.
    const std::string expected = expected_stream_output(input);
    EXPECT_EQ(run.output.size(), expected.size());
    EXPECT_TRUE(run.output == expected) << "the output differs from the console's own";

    if (kAddressSanitizer) return;  // the sanitizers' own bookkeeping grows with every allocation
    EXPECT_LT(run.peak_kib, kMostResidentKiB) << "peak resident memory in KiB";
    const StreamResult short_run = run_streamed_measured(stream_input(kSeed, 64 * 1024), 20s);
    ASSERT_TRUE(exited_with_status_0(short_run.raw_status));
    EXPECT_LT(run.peak_kib - short_run.peak_kib, kMostGrowthKiB)
        << "a run of " << input.size() << " bytes peaks at " << run.peak_kib << " KiB, one of 64 KiB at "
        << short_run.peak_kib << " KiB";
}

// --- the terminal soak ---------------------------------------------------------------------

// Key sequences of the terminals the decoder knows, with and without modifiers.
constexpr std::string_view kSequences[] = {
    "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1bOA", "\x1bOD", "\x1b[H", "\x1b[F", "\x1b[1~", "\x1b[4~",
    "\x1b[2~", "\x1b[3~", "\x1b[5~", "\x1b[6~", "\x1bOP", "\x1bOS", "\x1b[15~", "\x1b[24~", "\x1b[1;5C",
    "\x1b[1;5D", "\x1b[1;2A", "\x1b[1;3H", "\x1b[3;5~", "\x1b[Z", "\x1b[[A", "\x1b[a", "\x1bOc", "\x1bOM",
    "\x1bOp", "\x1bOy", "\x1bx", "\x1b" "1", "\x1b-", "\x1b\x7f", "\x1b\r", "\x1b\x1b", "\x1b",
};

// What terminals send unasked or in reply, and garbage: all of it is dropped.
constexpr std::string_view kNoise[] = {
    "\x1b]11;rgb:0000/0000/0000\x07", "\x1b]10;?\x1b\\", "\x1bP1$r0m\x1b\\", "\x1b[?1;2c", "\x1b[12;40R",
    "\x1b[200~", "\x1b[201~", "\x1b[I", "\x1b[O", "\x1b[?2026;2$y", "\x1b[<0;10;5M", "\x1b[M !!",
    "\x1b_Gi=1\x1b\\", "\x1b[99999999999999999999;1H", "\x1b[;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;m",
};

// A burst of key presses for the terminal: one write of the pseudo-terminal's keyboard.
std::string key_burst(Random& random) {
    std::string burst;
    const std::size_t pieces = 1 + pick(random, 8);
    for (std::size_t i = 0; i < pieces; ++i) {
        const std::size_t kind = pick(random, 100);
        if (kind < 35) {
            // A printable character, a glyph in UTF-8 or a control character.
            for (;;) {
                const auto b = static_cast<unsigned char>(pick(random, 128));
                if (b == 0x1b || ends_the_run(b)) continue;
                burst += static_cast<char>(b);
                break;
            }
        } else if (kind < 45) {
            static constexpr std::string_view kGlyphs[] = {"é", "ü", "█", "▒", "╔", "½", "π", "☺", "♥", "¿"};
            burst += kGlyphs[pick(random, std::size(kGlyphs))];
        } else if (kind < 50) {
            burst += static_cast<char>(0x80 + pick(random, 128));  // a byte that is no UTF-8 on its own
        } else if (kind < 75) {
            burst += kSequences[pick(random, std::size(kSequences))];
        } else if (kind < 85) {
            burst += kNoise[pick(random, std::size(kNoise))];
        } else if (kind < 92) {
            burst += std::to_string(pick(random, 20)) + "\r";  // a number, good or above its limit
        } else if (kind < 96) {
            burst += "YyABCDabcdSsQq\r"[pick(random, 15)];
        } else {
            // Typed ahead: a long run of text at once.
            for (std::size_t n = 50 + pick(random, 300); n > 0; --n) {
                const auto b = static_cast<unsigned char>(32 + pick(random, 95));
                if (!ends_the_run(b)) burst += static_cast<char>(b);
            }
        }
    }
    return burst;
}

bool screen_contains(const VtermScreen& s, std::string_view text) {
    for (int row = 1; row <= s.rows(); ++row) {
        if (s.row_text(row).find(text) != std::string::npos) return true;
    }
    return false;
}

std::string screen_text(const VtermScreen& s) {
    std::string all;
    for (int row = 1; row <= s.rows(); ++row) all += s.row_text(row) + "\n";
    return all;
}

// From wherever the random keys left it, the program is taken to its end by the keys its screen
// asks for: the program must still understand them.
void lead_to_the_end(testing_support::PtyRun& run) {
    for (int step = 0; step < 60 && run.running(); ++step) {
        const VtermScreen& s = run.screen();
        std::string keys;
        if (screen_contains(s, "Please enlarge the terminal")) {
            run.resize(25, 80);
        } else if (screen_contains(s, "Hit any key to return to system")) {
            keys = "x";
        } else if (screen_contains(s, "Press <ENTER> to return to DOS")) {
            keys = "\r";
        } else if (screen_contains(s, "QUIT <Q>")) {
            keys = "Q";
        } else if (screen_contains(s, "<Y/N?>")) {
            keys = "N";
        } else if (screen_contains(s, "PRESS <ENTER> TO START AGAIN")) {
            keys = "\r";
        } else {
            keys = "\x03";  // at a number prompt the interrupt key ends the program
        }
        const std::string before = screen_text(s);
        run.send(keys);
        run.wait_for([&](const VtermScreen& now) { return screen_text(now) != before; }, 1s);
    }
}

struct TerminalSoak {
    const char* name;
    std::uint32_t seed;
    std::optional<std::string> escdelay;
};

void PrintTo(const TerminalSoak& soak, std::ostream* out) { *out << soak.name << ", seed " << soak.seed; }

class TerminalSoakTest : public ::testing::TestWithParam<TerminalSoak> {};

TEST_P(TerminalSoakTest, RandomKeysAndResizesLeaveAWorkingProgramAndTheTerminalAsItWas) {
    const TerminalSoak& soak = GetParam();
    testing_support::RunOptions options;
    // With no escape delay at all every sequence cut in two is decided at its cut.
    options.escdelay = soak.escdelay;
    testing_support::PtyRun run(options);
    ASSERT_TRUE(run.wait_for_text(23, "<Y/N?>")) << "the title screen never came";

    Random random(soak.seed);
    static constexpr std::pair<int, int> kSizes[] = {{25, 80}, {30, 100}, {24, 80}, {50, 132}, {20, 60}, {25, 79}, {60, 200}};
    const int bursts = kAddressSanitizer ? 400 : 1500;
    for (int i = 0; i < bursts && run.running(); ++i) {
        if (chance(random, 0.02)) {
            const auto [rows, columns] = kSizes[pick(random, std::size(kSizes))];
            run.resize(rows, columns);
        }
        const std::string burst = key_burst(random);
        if (chance(random, 0.2) && burst.size() > 1) {
            // Cut in two, as two reads of the terminal: a sequence may be split anywhere.
            const std::size_t cut = 1 + pick(random, burst.size() - 1);
            run.send(burst.substr(0, cut));
            run.send(burst.substr(cut));
        } else {
            run.send(burst);
        }
        if (i % 50 == 0) {
            // Let the program catch up now and then, as a typist pauses.
            const std::size_t seen = run.received().size();
            run.wait_for([&](const VtermScreen&) { return run.received().size() > seen; }, 200ms);
        }
    }
    ASSERT_TRUE(run.running()) << "the program ended during the random keys (seed " << soak.seed << ")";

    run.resize(25, 80);
    lead_to_the_end(run);
    const auto status = run.wait_exit();
    ASSERT_TRUE(status.has_value()) << "the program did not come to its end; the screen shows:\n" << screen_text(run.screen());
    EXPECT_EQ(*status, (testing_support::ExitStatus{true, 0, false, 0})) << testing_support::describe(*status);
    ASSERT_TRUE(run.termios_after().has_value());
    EXPECT_EQ(testing_support::termios_difference(run.termios_before(), *run.termios_after()), "");
    EXPECT_TRUE(run.screen().cursor_visible());
    EXPECT_EQ(output_check::first_foreign_output(run.received()), "") << "seed " << soak.seed;
}

INSTANTIATE_TEST_SUITE_P(Runs, TerminalSoakTest,
                         ::testing::Values(TerminalSoak{"DefaultEscapeDelay", 7, std::nullopt},
                                           TerminalSoak{"NoEscapeDelay", 11, std::string("0")}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
