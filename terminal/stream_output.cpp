// The gathered standard output and its sending, the same on every system: the writes
// themselves are the system's (terminal/writes.h).
#include "terminal/stream_output.h"

#include <cerrno>
#include <cstring>

namespace terminal {

namespace {

// The one a crash sends: there is one standard output.
std::atomic<StreamOutput*> crash_target{nullptr};
static_assert(std::atomic<StreamOutput*>::is_always_lock_free);

}  // namespace

StreamOutput::StreamOutput(int fd) : fd_(fd), buffer_(new char[kCapacity]) { crash_target.store(this); }

StreamOutput::~StreamOutput() {
    StreamOutput* self = this;
    crash_target.compare_exchange_strong(self, nullptr);
}

Written StreamOutput::write_filling(std::string_view bytes) {
    if (failed_) return Written::Failed;
    while (bytes.size() > kCapacity - size_.load(std::memory_order_relaxed)) {
        const std::size_t used = size_.load(std::memory_order_relaxed);
        const std::size_t room = kCapacity - used;
        std::memcpy(buffer_.get() + used, bytes.data(), room);
        size_.store(kCapacity, std::memory_order_release);
        bytes.remove_prefix(room);
        if (const Written sent = send_gathered(); sent != Written::All) return sent;
    }
    const std::size_t used = size_.load(std::memory_order_relaxed);
    std::memcpy(buffer_.get() + used, bytes.data(), bytes.size());
    size_.store(used + bytes.size(), std::memory_order_release);
    return Written::All;
}

Written StreamOutput::flush() {
    if (failed_) return Written::Failed;
    return send_gathered();
}

void StreamOutput::forget_gathered() {
    // Under `sending_`, so that a crash in between never sees the two apart.
    sent_.store(0);
    size_.store(0);
}

Written StreamOutput::send_gathered() {
    const std::size_t size = size_.load(std::memory_order_relaxed);
    std::string_view rest(buffer_.get() + sent_.load(std::memory_order_relaxed), size - sent_.load(std::memory_order_relaxed));
    sending_.store(true);
    const Written sent = write_watching(fd_, rest);
    if (sent == Written::Failed) {
        failed_ = true;
        forget_gathered();
    } else if (sent == Written::All) {
        forget_gathered();
    } else {
        // Cut short: what did not go stays, in order, for the end.
        sent_.store(size - rest.size());
    }
    sending_.store(false);
    return sent;
}

void StreamOutput::send_within(std::chrono::milliseconds budget) {
    if (failed_ || empty()) return;
    send_rest_within(budget);
    forget_gathered();
}

void StreamOutput::send_rest_within(std::chrono::milliseconds budget) noexcept {
    const std::size_t from = sent_.load();
    const std::size_t size = size_.load(std::memory_order_acquire);
    sending_.store(true);
    const std::size_t unsent = write_within(fd_, buffer_.get() + from, size - from, budget);
    sent_.store(size - unsent);
    sending_.store(false);
}

void StreamOutput::send_at_crash(std::chrono::milliseconds budget) noexcept {
    StreamOutput* const self = crash_target.load();
    if (self == nullptr || self->sending_.load()) return;
    const int saved_errno = errno;
    self->send_rest_within(budget);
    errno = saved_errno;
}

}  // namespace terminal
