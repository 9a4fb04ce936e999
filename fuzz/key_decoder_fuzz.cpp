// The key decoder on random bytes in random pieces, with the escape timer running out at random
// moments. It holds few bytes whatever arrives, never makes more keys than bytes, never asks
// for more once the time is up (a terminal loop would wait on it for ever), and, as long as the
// time never runs out in between, gives the same keys however the bytes were split.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/key_decoder.h"
#include "fuzz/fuzz_input.h"

namespace {

using terminal::DecodeResult;
using terminal::DecodeStatus;
using console::Key;
using terminal::KeyDecoder;

// Far above the longest sequence or string the decoder keeps, far below a runaway buffer.
constexpr std::size_t kMostHeld = 8192;

struct Piece {
    std::string_view bytes;
    bool time_is_up;
};

// Takes every key that is ready; with the time up, also decides whatever is pending.
void drain(KeyDecoder& decoder, bool time_is_up, std::vector<Key>& keys, std::size_t fed) {
    for (;;) {
        const DecodeResult got = decoder.next(time_is_up);
        if (got.status == DecodeStatus::Key) {
            keys.push_back(got.key);
            fuzzing::require(keys.size() <= fed, "every key takes at least one byte");
            continue;
        }
        if (got.status == DecodeStatus::NeedMore) {
            fuzzing::require(!time_is_up, "once the time is up nothing waits for more");
            fuzzing::require(decoder.has_pending(), "waiting for more means holding something");
        }
        fuzzing::require(decoder.pending_size() <= kMostHeld, "the decoder holds few bytes",
                         std::to_string(decoder.pending_size()));
        return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Input in(data, size);
    const std::uint8_t choice = in.byte();
    terminal::DecoderOptions options;
    options.erase_byte = (choice & 1) ? 8 : 127;
    options.utf8 = (choice & 2) != 0;

    std::vector<Piece> pieces;
    std::size_t total = 0;
    while (!in.empty()) {
        const std::uint8_t header = in.byte();
        const std::string_view bytes = in.bytes(header & 0x3F);
        pieces.push_back({bytes, (header & 0x40) != 0});
        total += bytes.size();
    }

    // Pieces as reads from a terminal, the timer running out after some of them.
    {
        KeyDecoder decoder(options);
        std::vector<Key> keys;
        std::size_t fed = 0;
        for (const Piece& piece : pieces) {
            decoder.feed(piece.bytes);
            fed += piece.bytes.size();
            drain(decoder, piece.time_is_up, keys, fed);
        }
        drain(decoder, true, keys, fed);
        fuzzing::require(!decoder.has_pending(), "nothing is held once the time is up at the end");
    }

    // The same bytes with no pause anywhere, in the same pieces and all at once: the same keys.
    std::vector<Key> split_keys, whole_keys;
    {
        KeyDecoder decoder(options);
        std::size_t fed = 0;
        for (const Piece& piece : pieces) {
            decoder.feed(piece.bytes);
            fed += piece.bytes.size();
            drain(decoder, false, split_keys, fed);
        }
        drain(decoder, true, split_keys, fed);
    }
    {
        KeyDecoder decoder(options);
        std::string all;
        for (const Piece& piece : pieces) all.append(piece.bytes);
        decoder.feed(all);
        drain(decoder, false, whole_keys, total);
        drain(decoder, true, whole_keys, total);
    }
    fuzzing::require(split_keys == whole_keys, "how the bytes were split changes no key",
                     std::to_string(split_keys.size()) + " keys in pieces, " + std::to_string(whole_keys.size()) + " at once");
    return 0;
}
