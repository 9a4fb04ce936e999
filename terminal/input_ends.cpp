// The keyboard and the stream front ends of the input.
#include "terminal/input_ends.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "terminal/signals.h"
#include "terminal/tty_io.h"

namespace terminal {

namespace {

using Clock = KeyReader::Clock;

bool is_interrupt_key(const console::Key& key) {
    if (key.name == console::KeyName::Break) return true;
    return key.name == console::KeyName::Character && key.code == 3 && !key.alt && !key.shift && !key.ctrl;
}

}  // namespace

KeyboardInput::KeyboardInput(DecoderOptions options, std::chrono::milliseconds escape_delay)
    : reader_(options, escape_delay), quiet_since_(Clock::now()) {}

InputStatus KeyboardInput::read_until(KeyReader::TimePoint until, console::Key& key) { return read_within(true, &until, key); }

void KeyboardInput::feed_typed(std::string_view bytes) {
    if (!bytes.empty()) reader_.feed(bytes, Clock::now());
}

// Inline in both of its callers: it is the rest of the read of nearly every key.
[[gnu::always_inline]] inline InputStatus KeyboardInput::take_idle(bool wait, KeyReader::TimePoint before, KeyReader::TimePoint after, console::Key& key) {
    char buffer[kReadSize];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) {
        // Timed as in read_within.
        const bool woke_us = wait && after - before >= std::chrono::milliseconds(1);
        const KeyReader::TimePoint arrived = woke_us ? after : quiet_since_;
        // Most reads bring one typed character: its key goes out without being held, unless
        // a signal came meanwhile, which is acted on before any key it may concern (a resize
        // that hides the screen decides what the key does).
        if (n == 1 && !signals::pending()) {
            const int code = reader_.take_plain_byte(static_cast<std::uint8_t>(buffer[0]), arrived);
            if (code >= 0) {
                const console::Key typed = console::Key::character(static_cast<std::uint8_t>(code));
                if (!screen_hidden_) [[likely]] {
                    key = typed;
                    return InputStatus::Got;
                }
                if (is_interrupt_key(typed)) return InputStatus::Ended;
                return read_within(wait, nullptr, key);  // dropped, as read_within drops it
            }
        }
        reader_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), arrived);
        return read_within(wait, nullptr, key);
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!wait) return InputStatus::Nothing;
        return read_within(wait, nullptr, key);
    }
    return InputStatus::Ended;  // the terminal has hung up
}

InputStatus KeyboardInput::found_idle(console::Key& key) { return take_idle(false, {}, {}, key); }

InputStatus KeyboardInput::wait_idle(console::Key& key) {
    const auto before = Clock::now();
    const Wake woke = wait_for_input(STDIN_FILENO, -1);
    if (woke == Wake::Signal) return InputStatus::Signal;
    if (woke == Wake::Timeout) {  // not without a limit; as read_within would take it
        quiet_since_ = Clock::now();
        return read_within(true, nullptr, key);
    }
    return take_idle(true, before, Clock::now(), key);
}

InputStatus KeyboardInput::read_within(bool wait, const KeyReader::TimePoint* until, console::Key& key) {
    for (;;) {
        if (signals::pending()) return InputStatus::Signal;
        // The clock is read only for bytes held that wait on the time: with nothing held the
        // reader has nothing to give at any time, and most keys are decided by their bytes.
        KeyReader::Answer answer{};
        KeyReader::TimePoint now{};
        if (!reader_.idle()) {
            answer = reader_.next_untimed();
            if (answer.kind == KeyReader::Answer::Kind::WakeAt) {
                now = Clock::now();
                if (now >= answer.wake_at) answer = reader_.next(now);
            }
        }
        if (answer.kind == KeyReader::Answer::Kind::Key) {
            if (!screen_hidden_) {
                key = answer.key;
                return InputStatus::Got;
            }
            // Nobody can see what a key would do: it is dropped, and the interrupt key,
            // which the notice offers as the way out, ends the run at once.
            if (is_interrupt_key(answer.key)) return InputStatus::Ended;
            continue;
        }
        const bool timed = answer.kind == KeyReader::Answer::Kind::WakeAt;
        int timeout = wait ? -1 : 0;
        if (wait && timed) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(answer.wake_at - now);
            timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
        }
        if (until != nullptr) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
            if (left.count() <= 0) return InputStatus::Nothing;
            const int until_ms = static_cast<int>(std::min<long long>(left.count(), 60'000));
            timeout = timeout < 0 ? until_ms : std::min(timeout, until_ms);
        }
        // A look that does not wait can only find bytes waiting, never be woken by them: it
        // needs no clock before the poll, and one after it only when input is seen empty.
        const bool blocks = timeout != 0;
        const auto before = !blocks ? KeyReader::TimePoint{} : timed && until == nullptr ? now : Clock::now();
        const Wake woke = wait_for_input(STDIN_FILENO, timeout);
        if (woke == Wake::Signal) return InputStatus::Signal;
        const auto after = blocks || woke == Wake::Timeout ? Clock::now() : KeyReader::TimePoint{};
        if (woke == Wake::Timeout) {
            quiet_since_ = after;
            // Not waiting: nothing more is there, so the held bytes wait on too.
            if (!wait) return InputStatus::Nothing;
            continue;  // the delay is up: what is held is decided as it stands
        }
        char buffer[kReadSize];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            // Bytes that woke a wait came just now; bytes found waiting came at some time
            // since input was last seen empty, and are taken to have come then, so that a
            // sequence read late (the program was busy drawing) is not torn apart.
            const bool woke_us = blocks && after - before >= std::chrono::milliseconds(1);
            reader_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), woke_us ? after : quiet_since_);
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait) return InputStatus::Nothing;
            continue;
        }
        // End of file or an I/O error: the terminal has hung up.
        return InputStatus::Ended;
    }
}

void KeyboardInput::discard_typeahead() {
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    char buffer[kReadSize];
    pollfd p{STDIN_FILENO, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
    }
    reader_.clear();
    quiet_since_ = Clock::now();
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
