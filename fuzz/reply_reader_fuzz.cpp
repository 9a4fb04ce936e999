// The reply reader on random bytes in random pieces, with looks at the input between them,
// some after the holds run out. It holds few bytes whatever arrives, lets through as keys
// only bytes that came (in their order, each with the time it was read), and, as long as no
// hold runs out, reads the same keys and answers however the bytes were split.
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

struct Piece {
    std::string_view bytes;
    Clock::duration gap;  // since the piece before
    bool look;            // the input is found empty after it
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

// The bytes of the pieces let through, checking that their times are the times of reads.
std::string keys_of(ReplyReader& reader, Clock::time_point last_read) {
    std::string keys;
    for (const ReplyReader::Piece& piece : reader.take_keys()) {
        fuzzing::require(piece.at <= last_read, "a key's time is a time it was read");
        keys += piece.bytes;
    }
    return keys;
}

terminal::ProbePlan plan_of(std::uint8_t choice) {
    terminal::ProbePlan plan;
    plan.palette = (choice & 1) != 0;
    plan.glyph_width = (choice & 2) != 0;
    return plan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Input in(data, size);
    const std::uint8_t choice = in.byte();
    const terminal::ProbePlan plan = plan_of(choice);
    const bool utf8 = (choice & 4) != 0;
    std::vector<Piece> pieces;
    std::string all;
    while (!in.empty()) {
        const std::uint8_t header = in.byte();
        const std::string_view bytes = in.bytes(header & 0x1F);
        // Mostly a millisecond apart; now and then a pause past every hold.
        const auto gap = (header & 0xC0) == 0xC0 ? Clock::duration(ReplyReader::kReplySilence) : std::chrono::milliseconds(1);
        pieces.push_back({bytes, gap, (header & 0x20) != 0});
        all.append(bytes);
    }
    const Clock::time_point start{};

    // As the reads come, the holds running out somewhere in between.
    {
        ReplyReader reader(utf8);
        reader.expect(plan, start);
        std::string keys;
        auto now = start;
        for (const Piece& piece : pieces) {
            now += piece.gap;
            reader.feed(piece.bytes, now);
            if (piece.look) reader.quiet(now);
            keys += keys_of(reader, now);
            fuzzing::require(reader.held() <= ReplyReader::kMaxReply + 32, "the reader holds few bytes",
                             std::to_string(reader.held()));
        }
        now += ReplyReader::kAnswersOwedFor + ReplyReader::kReplySilence;
        reader.quiet(now);
        keys += keys_of(reader, now);
        fuzzing::require(!reader.holding(), "nothing is held for ever");
        fuzzing::require(is_subsequence(keys, all), "keys are bytes that came, in their order");
    }

    // With no hold running out, pieces or all at once: the same keys, the same answers.
    ReplyReader split(utf8), whole(utf8);
    split.expect(plan, start);
    whole.expect(plan, start);
    std::string split_keys, whole_keys;
    for (const Piece& piece : pieces) {
        split.feed(piece.bytes, start);
        if (piece.look) split.quiet(start);
        split_keys += keys_of(split, start);
    }
    whole.feed(all, start);
    whole_keys = keys_of(whole, start);
    // Once DA1's answer says nothing more is owed, an ESC at the end of a read is a key's at
    // once, so how reads cut the bytes after it may matter.
    if (!whole.answers().device_attributes) {
        fuzzing::require(split_keys == whole_keys, "how the bytes were split changes no key");
        fuzzing::require(split.answers() == whole.answers(), "how the bytes were split changes no answer");
    }
    return 0;
}
