// Keys from the bytes of a terminal and the times they were read: the terminal's replies taken
// out, the key decoder, and the wait that tells a lone Esc from the start of a key's sequence.
// No I/O and no clock of its own: the caller says when bytes were read and when the input was
// found empty.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "terminal/key_decoder.h"
#include "terminal/probe.h"

namespace terminal {

class KeyReader {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    struct Answer {
        enum class Kind : std::uint8_t {
            Key,     // `key` is the next keystroke
            WakeAt,  // bytes are held that wait on the time: look at the input again at
                     // `wake_at`, or feed what comes before then
            Nothing, // nothing is held
        };
        Kind kind = Kind::Nothing;
        Key key{};
        TimePoint wake_at{};
    };

    KeyReader(DecoderOptions options, std::chrono::milliseconds escape_delay);
    void set_options(DecoderOptions options);

    // Bytes read at `read_at`, however the reads cut them: how long they took to come
    // decides nothing, only a look that found the input empty does.
    void feed(std::string_view bytes, TimePoint read_at);
    // The input was found empty at `now`, everything waiting read: what is held and has waited
    // the delay since the last of it was read is decided as it stands (a lone Esc is the Esc
    // key, Esc and a character Alt with it).
    void quiet(TimePoint now);
    // The next keystroke, or when to look again.
    Answer next();
    // When what is held waits on the next look at the input; nothing when nothing does.
    std::optional<TimePoint> wake_at() const;
    // Throws away every key held (a reply under way is still read to its end).
    void clear();
    // Bytes not yet decided plus keys decided and not yet taken. Fed only when `next` has no
    // key to give, it stays below KeyDecoder::kLongestHeld, a reply and one feed.
    std::size_t held() const { return decoder_.pending_size() + decided_.size() + replies_.held(); }

    // The terminal's replies, read here for the whole run.
    ReplyReader& replies() { return replies_; }

private:
    // What the reply reader let through, to the keys.
    void take_pieces();
    void keys_quiet(TimePoint now);

    ReplyReader replies_;
    KeyDecoder decoder_;
    Clock::duration delay_;
    TimePoint last_read_{};
    std::deque<Key> decided_;  // keys settled by a quiet look, oldest first
};

}  // namespace terminal
