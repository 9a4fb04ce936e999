// The start-up queries over a real pseudo-terminal: a terminal emulator that answers, one that
// stays silent, one that answers late.
#include "terminal/posix/probe_tty.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "support/readable_bytes.h"
#include "support/vterm_screen.h"

namespace {

using terminal::ColorMode;
using terminal::TerminalEnvironment;
using Clock = std::chrono::steady_clock;

// Runs terminal::probe_terminal on the slave end of a pseudo-terminal while the test plays the
// terminal on the master end. PseudoTerminal holds both descriptors: type() supplies what the
// probe will read, and read_until() collects what the probe wrote. The answering test needs a
// second thread for this, since probe_terminal occupies the calling one; there an emulator turns
// the real queries into replies. The other tests send no answers and check the elapsed time, the
// kept keys or the absence of queries.
class PseudoTerminal {
public:
    PseudoTerminal() {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) ADD_FAILURE() << "openpty";
        // Raw mode must be set before anything is typed: a cooked line would echo the bytes back
        // to the master and hold them until a newline.
        termios t{};
        ::tcgetattr(slave_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave_, TCSANOW, &t);
    }
    ~PseudoTerminal() {
        ::close(master_);
        ::close(slave_);
    }
    int master() const { return master_; }
    int slave() const { return slave_; }

    // What the program wrote, up to and including `end`, or all there was after `limit`.
    std::string read_until(std::string_view end, std::chrono::milliseconds limit) {
        std::string got;
        const auto deadline = Clock::now() + limit;
        // The whole text is searched each time, so an `end` split over two reads is still found.
        while (got.find(end) == std::string::npos && Clock::now() < deadline) {
            pollfd p{master_, POLLIN, 0};
            // Short 50 ms waits let the loop look at the deadline again; it can overrun by about
            // one such wait.
            if (::poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    void type(std::string_view bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

private:
    int master_ = -1, slave_ = -1;
};

TerminalEnvironment xterm() {
    TerminalEnvironment e;
    e.term = "xterm";
    return e;
}

// The keys `keyboard` has ready, read without waiting.
std::vector<terminal::Key> keys_ready(terminal::KeyboardInput& keyboard) {
    std::vector<terminal::Key> keys;
    terminal::Key key;
    while (keyboard.read(false, key) == terminal::InputStatus::Got) keys.push_back(key);
    return keys;
}

terminal::Capabilities probe(PseudoTerminal& pty, terminal::KeyboardInput& keyboard, const TerminalEnvironment& environment) {
    return terminal::probe_terminal(keyboard, pty.slave(), environment, terminal::plan_probe(environment));
}

constexpr auto kEscDelay = std::chrono::milliseconds(25);

TEST(ProbeTerminal, AnAnsweringTerminalIsAskedOnceAndKeysTypedMeanwhileAreKept) {
    PseudoTerminal pty;
    std::string queries;
    std::thread terminal_side([&] {
        queries = pty.read_until("\x1b[c", std::chrono::milliseconds(3000));
        testing_support::VtermScreen emulator(25, 80);
        emulator.feed("\x1b[4 q");
        emulator.feed(queries);
        // A key typed before the answers, another between two of them.
        const std::string replies = emulator.take_replies();
        const std::size_t between = replies.find('\x1b', replies.size() / 2);
        pty.type("x");
        pty.type(replies.substr(0, between));
        pty.type("\x1b[A");
        pty.type(replies.substr(between));
    });
    terminal::KeyboardInput keyboard({}, kEscDelay, pty.slave());
    const terminal::Capabilities capabilities = probe(pty, keyboard, xterm());
    terminal_side.join();
    EXPECT_TRUE(keyboard.replies().answers().device_attributes);
    EXPECT_EQ(keys_ready(keyboard), (std::vector<terminal::Key>{terminal::Key::character('x'), terminal::Key::named(terminal::KeyName::Up)}));
    EXPECT_EQ(static_cast<int>(capabilities.renderer.colors), static_cast<int>(ColorMode::TrueColor));
    EXPECT_EQ(capabilities.renderer.cursor_style, 4);
    EXPECT_TRUE(queries.ends_with("\x1b[c\r\x1b[K"));
}

TEST(ProbeTerminal, ASilentTerminalCostsTheDeadlineOnceAndTheEnvironmentDecides) {
    PseudoTerminal pty;
    pty.type("q");
    const auto start = Clock::now();
    TerminalEnvironment environment = xterm();
    environment.term = "xterm-256color";
    terminal::KeyboardInput keyboard({}, kEscDelay, pty.slave());
    const terminal::Capabilities capabilities = probe(pty, keyboard, environment);
    const auto took = Clock::now() - start;
    EXPECT_FALSE(keyboard.replies().answers().device_attributes);
    EXPECT_EQ(keys_ready(keyboard), std::vector<terminal::Key>{terminal::Key::character('q')});
    EXPECT_EQ(static_cast<int>(capabilities.renderer.colors), static_cast<int>(ColorMode::Palette256));
    EXPECT_GE(took, terminal::kProbeWait);
    EXPECT_LT(took, 3 * terminal::kProbeWait);  // only a bound against waiting for ever
}

// Answers after the deadline are still read as answers, never as keys, and say once that
// they all came.
TEST(ProbeTerminal, LateAnswersAreReadWhenTheyCome) {
    PseudoTerminal pty;
    terminal::KeyboardInput keyboard({}, kEscDelay, pty.slave());
    probe(pty, keyboard, xterm());
    EXPECT_FALSE(keyboard.replies().answers().device_attributes);
    pty.read_until("\x1b[c", std::chrono::milliseconds(100));
    pty.type("\x1b[>41;379;0");
    pty.type("c\x1b[?64;1c" "a");
    terminal::Key key;
    EXPECT_EQ(keyboard.read(true, key), terminal::InputStatus::Answered);
    EXPECT_EQ(keyboard.read(true, key), terminal::InputStatus::Got);
    EXPECT_EQ(key, terminal::Key::character('a'));
    EXPECT_EQ(keyboard.replies().answers().secondary_kind, 41);
}

TEST(ProbeTerminal, NothingIsAskedWhereNothingIsToBeLearned) {
    PseudoTerminal pty;
    TerminalEnvironment linux_console;
    linux_console.term = "linux";
    terminal::KeyboardInput keyboard({}, kEscDelay, pty.slave());
    const terminal::Capabilities capabilities = probe(pty, keyboard, linux_console);
    EXPECT_EQ(pty.read_until("\x1b", std::chrono::milliseconds(100)), "");
    EXPECT_EQ(static_cast<int>(capabilities.renderer.colors), static_cast<int>(ColorMode::Ansi16));
}

}  // namespace
