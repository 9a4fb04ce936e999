// The few POSIX steps the front ends share: writing that an end signal can cut short (and
// the two writes of terminal/writes.h),
// waiting for input or a signal, raw mode, and descriptors.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string_view>
#include <termios.h>
#include <unistd.h>

#include "terminal/posix/signals.h"
#include "terminal/writes.h"

namespace terminal {

// Writes `bytes` to `fd` with writes that never block, for the ends, where a reader that has
// stopped must not hold the program: where the descriptor is full, `wait_for_room()` says
// whether to go on (there is room) or to give the rest up. Write errors end it; they are not
// reported, since whoever read it is gone. Returns how many bytes were not written. Nothing is
// allocated: the crash path uses it.
template <class WaitForRoom>
std::size_t write_without_blocking(int fd, const char* bytes, std::size_t size, WaitForRoom wait_for_room) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for_room()) continue;
        break;
    }
    if (flags >= 0 && !(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags);
    return size;
}

// The monotonic clock in milliseconds, async-signal-safe, for the ends' budgets.
long long now_ms() noexcept;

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

// Reads and throws away what arrives on `fd` until `enough(bytes)`, given each piece read,
// says that the last of what was awaited has come, or until `until`, or a hang-up.
void drain_input(int fd, std::chrono::steady_clock::time_point until, const std::function<bool(std::string_view)>& enough);

// The settings `t` with the keyboard raw: no echo, no line editing, no special keys, bytes as
// they come; no output processing.
void make_raw(termios& t);

// Our own descriptors never take the place of a closed standard stream.
int above_standard_streams(int fd);
// Both descriptors are the same terminal.
bool same_device(int a, int b);

}  // namespace terminal
