// The Esc wait as a rule on times alone: held bytes are decided once nothing has come for the
// delay since the last of them arrived, whatever was handed out meanwhile and however the
// bytes were grouped by the reads.
#include "terminal/key_reader.h"

namespace terminal {

KeyReader::KeyReader(DecoderOptions options, std::chrono::milliseconds escape_delay)
    : decoder_(options), delay_(escape_delay) {}

void KeyReader::feed(std::string_view bytes, TimePoint arrived) {
    if (decoder_.has_pending() && time_is_up(arrived)) {
        // The rest did not come in time: these bytes are new keys, not the end of a sequence.
        for (;;) {
            const DecodeResult got = decoder_.next(true);
            if (got.status != DecodeStatus::Key) break;
            decided_.push_back(got.key);
        }
        decoder_.clear();
    }
    decoder_.feed(bytes);
    if (arrived > last_arrival_) last_arrival_ = arrived;
}

KeyReader::Answer KeyReader::next(TimePoint now) {
    const Answer answer = next_untimed();
    if (answer.kind != Answer::Kind::WakeAt || !time_is_up(now)) return answer;
    // Up to where it waits for more, the decoder gives the same with the time up as without:
    // only that rest is decided anew.
    const DecodeResult got = decoder_.next(true);
    switch (got.status) {
    case DecodeStatus::Key: return {Answer::Kind::Key, got.key, {}};
    case DecodeStatus::NeedMore: return answer;
    case DecodeStatus::Empty: break;
    }
    return {};
}

KeyReader::Answer KeyReader::next_untimed() {
    if (!decided_.empty()) {
        const Key key = decided_.front();
        decided_.pop_front();
        return {Answer::Kind::Key, key, {}};
    }
    const DecodeResult got = decoder_.next(false);
    switch (got.status) {
    case DecodeStatus::Key: return {Answer::Kind::Key, got.key, {}};
    case DecodeStatus::NeedMore: return {Answer::Kind::WakeAt, {}, last_arrival_ + delay_};
    case DecodeStatus::Empty: break;
    }
    return {};
}

void KeyReader::clear() {
    decoder_.clear();
    decided_.clear();
}

}  // namespace terminal
