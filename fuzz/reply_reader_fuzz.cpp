// The reply reader on random bytes in random pieces, some arriving after the wait. It holds
// few bytes whatever arrives, gives as keys only bytes that came (in their order), and while
// the wait lasts reads the same keys and answers however the bytes were split.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "terminal/probe.h"

namespace {

using terminal::ReplyReader;
using Clock = ReplyReader::Clock;

constexpr auto kLimit = std::chrono::milliseconds(1000);

struct Piece {
    std::string_view bytes;
    Clock::duration gap;  // since the piece before
};

// `part` is `whole` with some bytes left out.
bool is_subsequence(std::string_view part, std::string_view whole) {
    std::size_t at = 0;
    for (char c : part) {
        at = whole.find(c, at);
        if (at == std::string_view::npos) return false;
        ++at;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Input in(data, size);
    std::vector<Piece> pieces;
    std::string all;
    while (!in.empty()) {
        const std::uint8_t header = in.byte();
        const std::string_view bytes = in.bytes(header & 0x3F);
        // Mostly a millisecond apart; now and then a pause of half the wait.
        pieces.push_back({bytes, (header & 0xC0) == 0xC0 ? Clock::duration(kLimit / 2) : std::chrono::milliseconds(1)});
        all.append(bytes);
    }
    const Clock::time_point start{};

    // As the reads come, the wait running out somewhere in between.
    std::string keys;
    {
        ReplyReader reader(start, kLimit);
        auto now = start;
        for (const Piece& piece : pieces) {
            now += piece.gap;
            reader.feed(piece.bytes, now);
            keys += reader.take_keys(now);
            fuzzing::require(reader.held() <= ReplyReader::kMaxReply + 2, "the reader holds few bytes",
                             std::to_string(reader.held()));
        }
        keys += reader.take_keys(now + 3 * kLimit);
        fuzzing::require(!reader.in_reply(now + 3 * kLimit), "a reply under way is given up on in the end");
        fuzzing::require(is_subsequence(keys, all), "keys are bytes that came, in their order");
    }

    // Within the wait, pieces or all at once: the same keys, the same answers.
    ReplyReader split(start, kLimit), whole(start, kLimit);
    std::string split_keys, whole_keys;
    for (const Piece& piece : pieces) {
        split.feed(piece.bytes, start);
        split_keys += split.take_keys(start);
    }
    whole.feed(all, start);
    whole_keys = whole.take_keys(start);
    const auto end = start + kLimit;
    split_keys += split.take_keys(end);
    whole_keys += whole.take_keys(end);
    // Once DA1's answer ends the wait, an ESC at the end of a read is the key decoder's to time
    // at once, so how reads cut the bytes after it may matter.
    if (!whole.answers().device_attributes) {
        fuzzing::require(split_keys == whole_keys, "how the bytes were split changes no key");
        fuzzing::require(split.answers() == whole.answers(), "how the bytes were split changes no answer");
    }
    return 0;
}
