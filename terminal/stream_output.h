// Standard output when it is not the display: the texts are gathered and sent in large
// pieces, since a file or a pipe gains nothing from a system call per item. Whoever feeds
// the other end may be waiting for a screen before it answers, so the owner sends what is
// gathered before every read that may block, and at every end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "terminal/tty_io.h"

namespace terminal {

class StreamOutput {
public:
    // What is gathered before it is sent: the size of a pipe's buffer on Linux, so that a
    // reader that keeps up takes each piece in one go.
    static constexpr std::size_t kCapacity = 64 * 1024;

    // The buffer is taken here, once: appending never allocates, so that the text of an
    // out-of-memory end still gets out.
    explicit StreamOutput(int fd);

    // Appends `bytes`; a full buffer is sent on the spot, in pieces of exactly kCapacity.
    // Anything but All ends the sending: after Failed everything is dropped, after Cut what
    // was gathered and not sent stays for `send_within`.
    Written write(std::string_view bytes) {
        // Nearly every item fits: the texts of a screen are far shorter than the buffer.
        if (bytes.size() <= kCapacity - size_) {
            std::memcpy(buffer_.get() + size_, bytes.data(), bytes.size());
            size_ += bytes.size();
            return Written::All;
        }
        return write_filling(bytes);
    }
    // Sends what is gathered, waiting for room as long as it takes unless an end signal comes.
    Written flush();
    // After an end signal: sends what is gathered without ever blocking, giving up after
    // `budget` on a reader that takes nothing.
    void send_within(std::chrono::milliseconds budget);

    bool empty() const { return size_ == 0; }

private:
    Written write_filling(std::string_view bytes);
    Written send_gathered();

    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t size_ = 0;
    bool failed_ = false;  // the reader is gone: nothing more goes anywhere
};

}  // namespace terminal
