// The Esc wait as a rule on looks at the input: held bytes are decided alone only once the
// input was found empty the delay after the last of them was read. Bytes that were waiting when
// the program looked continue what came before them, however long the program was busy.
#include "terminal/key_reader.h"

#include <algorithm>

namespace terminal {

KeyReader::KeyReader(DecoderOptions options, std::chrono::milliseconds escape_delay)
    : replies_(options.utf8), decoder_(options), delay_(escape_delay) {}

void KeyReader::set_options(DecoderOptions options) {
    decoder_.set_options(options);
    replies_.set_utf8(options.utf8);
}

void KeyReader::feed(std::string_view bytes, TimePoint read_at) {
    replies_.feed(bytes, read_at);
    take_pieces();
}

void KeyReader::quiet(TimePoint now) {
    // Bytes the reply reader holds take the time with them; with none held, every byte before
    // it has reached the decoder already.
    const bool replies_held = replies_.held() > 0;
    replies_.quiet(now);
    take_pieces();
    if (!replies_held) keys_quiet(now);
}

void KeyReader::take_pieces() {
    for (const ReplyReader::Piece& piece : replies_.take_keys()) {
        if (!piece.bytes.empty()) {
            decoder_.feed(piece.bytes);
            last_read_ = std::max(last_read_, piece.at);
        }
        if (piece.quiet) keys_quiet(*piece.quiet);
    }
}

void KeyReader::keys_quiet(TimePoint now) {
    if (!decoder_.has_pending() || now < last_read_ + delay_) return;
    for (;;) {
        const DecodeResult got = decoder_.next(true);
        if (got.status != DecodeStatus::Key) break;
        decided_.push_back(got.key);
    }
    decoder_.clear();
}

std::optional<KeyReader::TimePoint> KeyReader::wake_at() const {
    std::optional<TimePoint> wake = replies_.wake_at();
    if (decoder_.has_pending()) wake = wake ? std::min(*wake, last_read_ + delay_) : last_read_ + delay_;
    return wake;
}

KeyReader::Answer KeyReader::next() {
    if (!decided_.empty()) {
        const Key key = decided_.front();
        decided_.pop_front();
        return {Answer::Kind::Key, key, {}};
    }
    const DecodeResult got = decoder_.next(false);
    if (got.status == DecodeStatus::Key) return {Answer::Kind::Key, got.key, {}};
    if (const auto wake = wake_at()) return {Answer::Kind::WakeAt, {}, *wake};
    return {};
}

void KeyReader::clear() {
    take_pieces();
    decoder_.clear();
    decided_.clear();
}

}  // namespace terminal
