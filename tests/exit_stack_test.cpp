// The exit stack on a pseudo-terminal of the test's own: the undo steps run newest first on
// every road back, the settings come back exactly, the keys left unread go at the end but not
// at a stop, and a stop's changes can be made again.
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/pty_run.h"
#include "terminal/posix/exit_stack.h"
#include "terminal/posix/tty_io.h"

namespace {

using terminal::ExitStack;

class Pty {
public:
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        testing_support::set_nonblocking(master_);
    }
    ~Pty() {
        for (int fd : {master_, slave_}) {
            if (fd >= 0) ::close(fd);
        }
    }
    bool open() const { return master_ >= 0 && slave_ >= 0; }
    int slave() const { return slave_; }
    void type(const std::string& keys) const { ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
    // What was written to the terminal's screen so far.
    std::string shown() const {
        std::string out;
        char buffer[256];
        pollfd p{master_, POLLIN, 0};
        while (::poll(&p, 1, 50) > 0) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }
    int unread() const {
        // Typed bytes reach the line discipline a moment after the write.
        int count = 0;
        for (int i = 0; i < 50; ++i) {
            ::ioctl(slave_, FIONREAD, &count);
            if (count > 0) break;
            ::poll(nullptr, 0, 2);
        }
        return count;
    }
    termios settings() const {
        termios t{};
        ::tcgetattr(slave_, &t);
        return t;
    }

private:
    int master_ = -1, slave_ = -1;
};

bool is_raw(const termios& t) { return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0; }

struct Started {
    termios found;
};

// Start-up's changes on `pty`: raw settings and the display's modes.
Started start(const Pty& pty) {
    Started s{pty.settings()};
    termios raw = s.found;
    terminal::make_raw(raw);
    ExitStack::instance().push_settings(pty.slave(), s.found, raw, true);
    ExitStack::instance().push_modes(pty.slave(), "MODES");
    return s;
}

TEST(ExitStack, TheEndSendsTheFarewellThenPutsTheSettingsBackAndDropsUnreadKeys) {
    Pty pty;
    ASSERT_TRUE(pty.open());
    const Started started = start(pty);
    EXPECT_TRUE(is_raw(pty.settings()));
    pty.type("echo pwned\r");
    ASSERT_GT(pty.unread(), 0);
    ExitStack::instance().unwind("FAREWELL");
    EXPECT_EQ(pty.shown(), "FAREWELL");
    EXPECT_EQ(testing_support::termios_difference(started.found, pty.settings()), "");
    int left = -1;
    ::ioctl(pty.slave(), FIONREAD, &left);
    EXPECT_EQ(left, 0);
    // Unwound once: a second end has nothing left to undo.
    ExitStack::instance().unwind_from_handler();
    EXPECT_EQ(pty.shown(), "");
}

TEST(ExitStack, TheCrashPathSendsTheConstantHandBackAndPutsBackEveryTerminal) {
    Pty display, keyboard;
    ASSERT_TRUE(display.open() && keyboard.open());
    const Started shown = start(display);
    const termios keys_found = keyboard.settings();
    termios raw = keys_found;
    terminal::make_raw(raw);
    ExitStack::instance().push_settings(keyboard.slave(), keys_found, raw, true);
    EXPECT_TRUE(is_raw(keyboard.settings()));
    ExitStack::instance().unwind_from_handler();
    EXPECT_EQ(display.shown(), "MODES");
    EXPECT_EQ(testing_support::termios_difference(shown.found, display.settings()), "");
    EXPECT_EQ(testing_support::termios_difference(keys_found, keyboard.settings()), "");
}

// The terminal stopped reading: its queue is full of frames when a crash comes. What it has
// not taken is thrown away, so that the constant hand-back fits and is the last it reads.
TEST(ExitStack, TheCrashPathAfterAStallEndsWithTheHandBack) {
    Pty pty;
    ASSERT_TRUE(pty.open());
    start(pty);
    testing_support::set_nonblocking(pty.slave());
    const std::string frame(1000, 'f');
    std::size_t queued = 0;
    for (ssize_t n = 0; (n = ::write(pty.slave(), frame.data(), frame.size())) > 0;) queued += static_cast<std::size_t>(n);
    ASSERT_GT(queued, 8192u) << "the terminal's queue never filled";
    ExitStack::instance().unwind_from_handler();
    const std::string shown = pty.shown();
    EXPECT_TRUE(shown.ends_with("MODES")) << "the hand-back is not the last the terminal reads";
    // How much of the pile the flush reaches depends on how far the kernel has already moved
    // it towards the reader, so only this is certain: nothing but the hand-back was added.
    EXPECT_LE(shown.size(), queued + std::string_view("MODES").size()) << "more than the hand-back was sent";
}

TEST(ExitStack, AStopKeepsTheKeysAndTheStepsForTheContinue) {
    Pty pty;
    ASSERT_TRUE(pty.open());
    const Started started = start(pty);
    pty.type("typed ahead");
    ASSERT_GT(pty.unread(), 0);
    ExitStack::instance().unwind_for_stop("BACK");
    EXPECT_EQ(pty.shown(), "BACK");
    EXPECT_EQ(testing_support::termios_difference(started.found, pty.settings()), "");
    EXPECT_GT(pty.unread(), 0);
    ExitStack::instance().reapply();
    EXPECT_TRUE(is_raw(pty.settings()));
    ExitStack::instance().unwind("END");
    EXPECT_EQ(pty.shown(), "END");
    EXPECT_EQ(testing_support::termios_difference(started.found, pty.settings()), "");
}

}  // namespace
