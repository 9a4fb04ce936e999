// Keys from the bytes of a terminal and the times they came: the key decoder together with the
// wait that tells a lone Esc from the start of a key's sequence. No I/O and no clock of its
// own: the caller says when bytes arrived and what time it is now.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

#include "terminal/key_decoder.h"

namespace terminal {

class KeyReader {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    struct Answer {
        enum class Kind : std::uint8_t {
            Key,     // `key` is the next keystroke
            WakeAt,  // bytes are held that may begin a sequence: ask again at `wake_at`, or
                     // feed what comes before then
            Nothing, // nothing is held
        };
        Kind kind = Kind::Nothing;
        Key key{};
        TimePoint wake_at{};
    };

    KeyReader(DecoderOptions options, std::chrono::milliseconds escape_delay);

    // Bytes that arrived at `arrived`. What was held and waited for its rest until the delay
    // was up before they came is decided first, as it stood: an Esc followed by a key after
    // the delay stays the Esc key and the key.
    void feed(std::string_view bytes, TimePoint arrived);
    // The next keystroke, or when to ask again.
    Answer next(TimePoint now);
    // The next keystroke as far as the bytes alone decide it: a key, Nothing, or WakeAt when
    // what is held waits on the time. Only then does `next` need the time, and it decides
    // as this answered until `wake_at` has come.
    Answer next_untimed();
    // Only while idle(): a byte that came alone at `arrived` and that is a whole key whatever
    // follows it (a plain character): the code of its character key, just as feeding it and
    // asking `next` would give it, and nothing held. -1 for any other byte, which is not
    // taken: the caller feeds it. (The caller has just looked at idle(); with something held
    // the key would overtake it.)
    int take_plain_byte(std::uint8_t byte, TimePoint arrived) {
        const int code = decoder_.plain_byte_code(byte);
        // Held bytes that come later are timed from no sooner than this one.
        if (code >= 0 && arrived > last_arrival_) last_arrival_ = arrived;
        return code;
    }
    // Throws away everything held.
    void clear();
    // Bytes not yet decoded plus keys decided and not yet taken. Fed only when `next` has no
    // key to give, it stays below KeyDecoder::kLongestHeld plus one feed.
    std::size_t held() const { return decoder_.pending_size() + decided_.size(); }
    // Nothing held at all: `next` would answer Nothing whatever the time, so a caller need not
    // read the clock to ask.
    bool idle() const { return decided_.empty() && !decoder_.has_pending(); }

private:
    bool time_is_up(TimePoint now) const { return now >= last_arrival_ + delay_; }

    KeyDecoder decoder_;
    Clock::duration delay_;
    TimePoint last_arrival_{};
    std::deque<Key> decided_;  // keys settled by a late feed, oldest first
};

}  // namespace terminal
