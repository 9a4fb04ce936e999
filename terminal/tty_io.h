// The few POSIX steps the front ends share: writing that an end signal can cut short,
// waiting for input or a signal, raw mode, and descriptors.
#pragma once

#include <string_view>
#include <termios.h>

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
// Waits up to `timeout_ms` (-1: no limit) until `fd` has input or a signal came.
Wake wait_for_input(int fd, int timeout_ms);

// The settings `t` with the keyboard raw: no echo, no line editing, no special keys, bytes as
// they come; no output processing.
void make_raw(termios& t);

// Our own descriptors never take the place of a closed standard stream.
int above_standard_streams(int fd);
// Both descriptors are the same terminal.
bool same_device(int a, int b);

}  // namespace terminal
