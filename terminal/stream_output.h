// Standard output when it is not the display: the texts are gathered and sent in large
// pieces, since a file or a pipe gains nothing from a system call per item. Whoever feeds
// the other end may be waiting for a screen before it answers, so the owner sends what is
// gathered before every read that may block, and at every end, a crash included.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "terminal/writes.h"

namespace terminal {

class StreamOutput {
public:
    // What is gathered before it is sent: the size of a pipe's buffer on Linux, so that a
    // reader that keeps up takes each piece in one go.
    static constexpr std::size_t kCapacity = 64 * 1024;

    // The buffer is taken here, once: appending never allocates, so that the text of an
    // out-of-memory end still gets out. The newest one made is the one a crash sends.
    explicit StreamOutput(int fd);
    ~StreamOutput();
    StreamOutput(const StreamOutput&) = delete;
    StreamOutput& operator=(const StreamOutput&) = delete;

    // Appends `bytes`; a full buffer is sent on the spot, in pieces of exactly kCapacity.
    // Anything but All ends the sending: after Failed everything is dropped, after Cut what
    // was gathered and not sent stays for `send_within`.
    Written write(std::string_view bytes) {
        // Nearly every item fits: the texts of a screen are far shorter than the buffer.
        const std::size_t used = size_.load(std::memory_order_relaxed);
        if (bytes.size() <= kCapacity - used) {
            std::memcpy(buffer_.get() + used, bytes.data(), bytes.size());
            // Released after the copy: a crash sends the item whole or not at all.
            size_.store(used + bytes.size(), std::memory_order_release);
            return Written::All;
        }
        return write_filling(bytes);
    }
    // Sends what is gathered, waiting for room as long as it takes unless an end signal comes.
    Written flush();
    // After an end signal: sends what is gathered without ever blocking, giving up after
    // `budget` on a reader that takes nothing.
    void send_within(std::chrono::milliseconds budget);

    // From a crash's handler: what the newest one gathered and did not send, within `budget`
    // (an end signal's). Nothing while a write of it is under way, since how much of that
    // write went is not known until it returns, and a byte must not go twice. Async-signal-safe.
    static void send_at_crash(std::chrono::milliseconds budget) noexcept;

    bool empty() const { return sent_.load(std::memory_order_relaxed) == size_.load(std::memory_order_relaxed); }

private:
    Written write_filling(std::string_view bytes);
    Written send_gathered();
    // The bytes from `sent_` to `size_`, without blocking, for `budget` at most.
    void send_rest_within(std::chrono::milliseconds budget) noexcept;
    // Nothing is gathered any more.
    void forget_gathered();

    int fd_;
    std::unique_ptr<char[]> buffer_;
    // The gathered bytes are those before `size_`; those before `sent_` have gone already.
    // Atomics, so that a crash's handler, which may come between any two instructions of
    // this thread, sees them as they are; `sending_` is set while a write of them is under way.
    std::atomic<std::size_t> size_{0};
    std::atomic<std::size_t> sent_{0};
    std::atomic<bool> sending_{false};
    bool failed_ = false;  // the reader is gone: nothing more goes anywhere
    static_assert(std::atomic<std::size_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
};

}  // namespace terminal
