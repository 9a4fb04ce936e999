// Writing to standard output or the display, as each system does it: the two ways the
// portable parts (the gathered stream output) need, declared once and made by the system's
// own part (terminal/posix/tty_io.cpp on POSIX systems, terminal/windows/writes.cpp on Windows).
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace terminal {

enum class Written {
    All,
    Failed,  // EIO, EPIPE, EFBIG and the like: whoever read it is gone
    Cut,     // an end signal came while the output waited for room; the rest is not sent
};

// Writes all of `bytes` to `fd`, waiting for room as long as it takes, unless an end signal
// comes meanwhile; `bytes` is left holding what was not written.
Written write_watching(int fd, std::string_view& bytes);

// Writes `bytes` to `fd` without waiting for room longer than `budget` in all, for the ends,
// where a reader that has stopped must not hold the program. Write errors end it; they are not
// reported, since whoever read it is gone. Returns how many bytes were not written. Nothing is
// allocated, and on POSIX systems it is async-signal-safe: the crash path uses it.
std::size_t write_within(int fd, const char* bytes, std::size_t size, std::chrono::milliseconds budget) noexcept;

}  // namespace terminal
