// The keyboard and the stream front ends of the input.
#include "terminal/posix/input_ends.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "terminal/posix/signals.h"
#include "terminal/posix/tty_io.h"

namespace terminal {

namespace {

using Clock = KeyReader::Clock;

bool is_interrupt_key(const console::Key& key) {
    if (key.name == console::KeyName::Break) return true;
    return key.name == console::KeyName::Character && key.code == 3 && !key.alt && !key.shift && !key.ctrl;
}

// The poll timeout of a wait: until `wake`, or `until`, whichever comes first, or for ever.
int wait_timeout(std::optional<KeyReader::TimePoint> wake, bool wait, std::optional<KeyReader::TimePoint> until) {
    if (!wait) return 0;
    const auto now = Clock::now();
    long long ms = -1;
    if (wake) ms = std::max<long long>(std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count(), 1);
    if (until) {
        const long long left = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
        if (left <= 0) return 0;
        ms = ms < 0 ? left : std::min(ms, left);
    }
    return static_cast<int>(std::min<long long>(ms, 60'000));
}

}  // namespace

KeyboardInput::KeyboardInput(DecoderOptions options, std::chrono::milliseconds escape_delay, int fd)
    : reader_(options, escape_delay), fd_(fd) {}

KeyboardInput::Found KeyboardInput::read_waiting() {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0) return Found::Again;
    if (ready == 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return Found::Empty;
    char buffer[kReadSize];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
        // Timed when the program saw them, which is what the Esc wait counts from.
        reader_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), Clock::now());
        return Found::Bytes;
    }
    if (n < 0 && errno == EINTR) return Found::Again;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Found::Empty;
    return Found::Ended;  // end of file or an I/O error: the terminal has hung up
}

KeyboardInput::Found KeyboardInput::look(KeyReader::Answer& answer) {
    // What is waiting is read before anything is decided by the time.
    const Found found = read_waiting();
    if (found != Found::Empty) return found;
    // Only bytes held wait on the time: with none, the empty input decides nothing.
    if (answer.kind == KeyReader::Answer::Kind::WakeAt) {
        reader_.quiet(Clock::now());
        answer = reader_.next();
    }
    return Found::Empty;
}

InputStatus KeyboardInput::deliver(const console::Key& decided, console::Key& key) const {
    if (!screen_hidden_) {
        key = decided;
        return InputStatus::Got;
    }
    // Nobody can see what a key would do: it is dropped, and the interrupt key, which the
    // notice offers as the way out, ends the run at once.
    return is_interrupt_key(decided) ? InputStatus::Ended : InputStatus::Nothing;
}

InputStatus KeyboardInput::take_key(bool wait, std::optional<TimePoint> until, console::Key& key) {
    // The key reader's answer stands until it is fed or gives a key: a wait changes nothing.
    std::optional<KeyReader::Answer> answer;
    for (;;) {
        if (signals::pending()) return InputStatus::Signal;
        if (reader_.replies().take_completed()) return InputStatus::Answered;
        if (!answer) answer = reader_.next();
        if (answer->kind != KeyReader::Answer::Kind::Key) {
            const Found found = look(*answer);
            if (found == Found::Ended) return InputStatus::Ended;
            if (found != Found::Empty) {
                answer.reset();
                continue;
            }
        }
        if (answer->kind == KeyReader::Answer::Kind::Key) {
            const InputStatus delivered = deliver(answer->key, key);
            if (delivered != InputStatus::Nothing) return delivered;
            answer.reset();
            continue;
        }
        if (const auto waited = wait_for_more(*answer, wait, until)) return *waited;
    }
}

std::optional<InputStatus> KeyboardInput::wait_for_more(const KeyReader::Answer& answer, bool wait, std::optional<TimePoint> until) {
    std::optional<TimePoint> wake;
    if (answer.kind == KeyReader::Answer::Kind::WakeAt) wake = answer.wake_at;
    const int timeout = wait_timeout(wake, wait, until);
    if (timeout == 0) return InputStatus::Nothing;
    if (wait_for_input(fd_, timeout) == Wake::Signal) return InputStatus::Signal;
    return std::nullopt;
}

void KeyboardInput::wait_for_answers(TimePoint until) {
    // Keys typed meanwhile are held, not handed out: past this much, the rest can wait in the
    // terminal and the answers come late.
    constexpr std::size_t kMostHeldWhileAsking = 64 * 1024;
    for (;;) {
        const auto now = Clock::now();
        if (!reader_.replies().owed(now) || now >= until || signals::end_signal() != 0) return;
        if (reader_.held() > kMostHeldWhileAsking) return;
        const Found found = read_waiting();
        if (found == Found::Ended) return;
        if (found != Found::Empty) continue;
        reader_.quiet(Clock::now());
        // A signal other than an end is seen to after the wait, by its flag.
        if (wait_for_input(fd_, wait_timeout(reader_.wake_at(), true, until)) == Wake::Signal) signals::drain_wake();
    }
}

void KeyboardInput::discard_typeahead() {
    // Read, not flushed: answers the terminal still owes may be among the keys. A paste
    // that never ends is not waited out.
    for (int piece = 0; piece < 2048; ++piece) {
        const Found found = read_waiting();
        if (found == Found::Empty || found == Found::Ended) break;
    }
    reader_.clear();
}

bool StreamInput::fill(bool wait, bool& signal) {
    for (;;) {
        if (signals::pending()) {
            signal = true;
            return true;
        }
        if (!wait) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            if (::poll(&p, 1, 0) == 0) return true;
        }
        const ssize_t n = ::read(STDIN_FILENO, buffer_, sizeof buffer_);
        if (n > 0) {
            size_ = static_cast<std::size_t>(n);
            position_ = 0;
            return true;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait) return true;
            if (wait_for_input(STDIN_FILENO, -1) == Wake::Signal) {
                signal = true;
                return true;
            }
            continue;
        }
        return false;  // closed, a directory, an I/O error: nothing more will come
    }
}

InputStatus StreamInput::read_more(bool wait, console::Key& key) {
    if (ended_) return InputStatus::Ended;
    size_ = 0;
    position_ = 0;
    bool signal = false;
    if (!fill(wait, signal)) {
        ended_ = true;
        return InputStatus::Ended;
    }
    if (signal) return InputStatus::Signal;
    if (size_ == 0) return InputStatus::Nothing;
    key = console::Key::character(static_cast<std::uint8_t>(buffer_[position_++]));
    return InputStatus::Got;
}

}  // namespace terminal
