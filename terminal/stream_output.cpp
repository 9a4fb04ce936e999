// The gathered standard output and its sending.
#include "terminal/stream_output.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace terminal {

namespace {

long long now_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000LL;
}

}  // namespace

StreamOutput::StreamOutput(int fd) : fd_(fd), buffer_(new char[kCapacity]) {}

Written StreamOutput::write_filling(std::string_view bytes) {
    if (failed_) return Written::Failed;
    while (bytes.size() > kCapacity - size_) {
        const std::size_t room = kCapacity - size_;
        std::memcpy(buffer_.get() + size_, bytes.data(), room);
        size_ = kCapacity;
        bytes.remove_prefix(room);
        if (const Written sent = send_gathered(); sent != Written::All) return sent;
    }
    std::memcpy(buffer_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
    return Written::All;
}

Written StreamOutput::flush() {
    if (failed_) return Written::Failed;
    return send_gathered();
}

Written StreamOutput::send_gathered() {
    std::string_view rest(buffer_.get(), size_);
    const Written sent = write_watching(fd_, rest);
    if (sent == Written::Failed) {
        failed_ = true;
        size_ = 0;
        return sent;
    }
    // Cut short: what did not go stays at the front, in order, for the end.
    std::memmove(buffer_.get(), rest.data(), rest.size());
    size_ = rest.size();
    return sent;
}

void StreamOutput::send_within(std::chrono::milliseconds budget) {
    if (failed_ || size_ == 0) return;
    // Without blocking: the signal that ends the run has come already and will not cut a
    // write that waits for a reader that has stopped.
    const long long deadline = now_ms() + budget.count();
    write_without_blocking(fd_, buffer_.get(), size_, [&] {
        const long long wait = deadline - now_ms();
        if (wait <= 0) return false;
        pollfd p{fd_, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(wait));
        if (ready < 0 && errno != EINTR) return false;
        return !(ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)));
    });
    size_ = 0;
}

}  // namespace terminal
