// The few POSIX steps the front ends share: writing that an end signal can cut short,
// waiting for input or a signal, raw mode, and descriptors.
#pragma once

#include <cerrno>
#include <poll.h>
#include <string_view>
#include <termios.h>

#include "terminal/signals.h"

namespace terminal {

enum class Written {
    All,
    Failed,  // EIO, EPIPE, EFBIG and the like: whoever read it is gone
    Cut,     // an end signal came while the output waited for room; the rest is not sent
};

// Writes all of `bytes` to `fd`, waiting for room as long as it takes, unless an end signal
// comes meanwhile; `bytes` is left holding what was not written.
Written write_watching(int fd, std::string_view& bytes);

enum class Wake { Input, Signal, Timeout };
// Waits up to `timeout_ms` (-1: no limit) until `fd` has input or a signal came. Every read of
// a key looks here, so it is inline.
inline Wake wait_for_input(int fd, int timeout_ms) {
    const int wake = signals::wake_fd();
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int n = ::poll(fds, wake >= 0 ? 2 : 1, timeout_ms);
    if (n < 0) return errno == EINTR ? Wake::Signal : Wake::Input;  // a broken poll shows up in read
    if (n == 0) return Wake::Timeout;
    if (fds[1].revents & POLLIN) return Wake::Signal;
    return Wake::Input;
}

// The settings `t` with the keyboard raw: no echo, no line editing, no special keys, bytes as
// they come; no output processing.
void make_raw(termios& t);

// Our own descriptors never take the place of a closed standard stream.
int above_standard_streams(int fd);
// Both descriptors are the same terminal.
bool same_device(int a, int b);

}  // namespace terminal
