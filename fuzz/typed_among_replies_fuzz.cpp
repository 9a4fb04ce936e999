// Keys typed among the terminal's replies, as a terminal sends them: each key's bytes and each
// reply's cut into pieces at random, read at random times, with looks at the input between
// them, the replies in 7-bit or 8-bit form, trickling or not. Whatever the schedule, the key
// reader gives exactly the keys typed, in their order: none invented, none lost.
//
// What a real keyboard cannot do is left out: a reply never comes inside a key's bytes, the
// pieces of one key come within the Esc delay of each other, and a key that only the delay
// tells from the start of a longer one (Esc, Alt+[) is followed by a pause with a look at the
// input. Replies come while they are owed, DA1's last.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "terminal/key_reader.h"

namespace {

using console::Key;
using console::KeyName;
using terminal::KeyReader;
using namespace std::chrono_literals;

constexpr auto kDelay = 25ms;
// The most between two pieces of a reply: far slower than 300 baud.
constexpr auto kMostReplyGap = 200ms;

struct TypedKey {
    std::string_view bytes;
    Key key;
    bool needs_the_delay;  // its bytes begin a longer sequence: only the time tells
};

Key alt(std::uint8_t code) {
    Key key = Key::character(code);
    key.alt = true;
    return key;
}

const TypedKey kKeys[] = {
    {"a", Key::character('a'), false},
    {"Y", Key::character('Y'), false},
    {"\r", Key::character(13), false},
    {"\x7f", Key::character(8), false},
    {"\x1b", Key::character(27), true},
    {"\x1b[", alt('['), true},
    {"\x1bO", alt('O'), true},
    {"\x1bP", alt('P'), true},
    {"\x1b]", alt(']'), true},
    {"\x1b\x1b", alt(27), true},
    {"\x1bx", alt('x'), false},
    {"\x1b[A", Key::named(KeyName::Up), false},
    {"\x1b[D", Key::named(KeyName::Left), false},
    {"\x1bOP", Key::named(KeyName::F1), false},
    {"\x1b[1;5C", Key::named(KeyName::Right, false, true), false},
    {"\x1b[1;2R", Key::named(KeyName::F3, true), false},
    {"\x1b[3~", Key::named(KeyName::Delete), false},
    {"\x1b[15;2~", Key::named(KeyName::F5, true), false},
    {"\xc3\xa9", Key::character(0x82), false},
    {"\xe2\x95\x90", Key::character(0xcd), false},
    {"\xe2\x95\x9b", Key::character(0xbe), false},
    {"\xc3\x9c", Key::character(0x9a), false},
    {"\x1b\xc3\xa9", alt(0x82), false},
};

// Replies in their 7-bit form; DA1's answer is given last, apart.
const std::string_view kReplies[] = {
    "\x1bP1+r524742=382F382F38\x1b\\",
    "\x1bP0+r5463\x1b\\",
    "\x1bP1$r0;38:2::1:2:3m\x1b\\",
    "\x1bP>|XTerm(379)\x1b\\",
    "\x1b[?2026;2$y",
    "\x1bP1$r2 q\x1b\\",
    "\x1b]4;3;rgb:aaaa/5555/0000\x1b\\",
    "\x1b]4;5;rgb:cd/00/cd\a",
    "\x1b[>41;379;0c",
};
// DA1's answer, as most terminals give it and as CTerm does.
constexpr std::string_view kPrimaryAttributes[] = {"\x1b[?64;1;2;6;22c", "\x1b[=67;84;101;114;109;1;316c"};

// The reply with 8-bit introducer and ST.
std::string eight_bit(std::string_view reply) {
    std::string bytes;
    const char second = reply[1];
    bytes += second == '[' ? '\x9b' : second == 'P' ? '\x90' : '\x9d';
    bytes += reply.substr(2);
    if (bytes.ends_with("\x1b\\")) {
        bytes.resize(bytes.size() - 2);
        bytes += '\x9c';
    }
    return bytes;
}

class Schedule {
public:
    explicit Schedule(KeyReader& reader) : reader_(reader) {}

    // `bytes` in pieces cut where the fuzzer says, each `gap` after the one before.
    void send(std::string_view bytes, fuzzing::Input& in, std::chrono::milliseconds most_gap) {
        while (!bytes.empty()) {
            const std::size_t size = 1 + in.byte() % bytes.size();
            now_ += std::chrono::milliseconds(in.byte() % (most_gap.count() + 1));
            reader_.feed(bytes.substr(0, size), now_);
            bytes.remove_prefix(size);
            // A look now and then: the rest of what was cut is not there yet.
            if (in.flag()) look(now_ + std::chrono::milliseconds(in.byte() % (most_gap.count() + 1)));
            take();
        }
    }
    void look(KeyReader::Clock::time_point at) {
        now_ = std::max(now_, at);
        reader_.quiet(now_);
        take();
    }
    void pause(std::chrono::milliseconds gap) { look(now_ + gap); }
    KeyReader::Clock::time_point now() const { return now_; }
    const std::vector<Key>& keys() const { return keys_; }

private:
    void take() {
        for (;;) {
            const KeyReader::Answer answer = reader_.next();
            if (answer.kind != KeyReader::Answer::Kind::Key) return;
            keys_.push_back(answer.key);
        }
    }
    KeyReader& reader_;
    KeyReader::Clock::time_point now_{};
    std::vector<Key> keys_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Input in(data, size);
    KeyReader reader({}, kDelay);
    reader.replies().expect(terminal::ProbePlan{}, {});
    Schedule schedule(reader);
    std::vector<Key> typed;
    bool answered = false;  // no more replies: DA1's came, or nothing is owed any more
    bool asked_out = false;  // DA1's answer was sent
    while (!in.empty()) {
        const std::uint8_t what = in.byte();
        if ((what & 3) != 0 || answered) {
            const TypedKey& key = kKeys[in.byte() % std::size(kKeys)];
            typed.push_back(key.key);
            // The pieces of one key within the delay of each other.
            schedule.send(key.bytes, in, kDelay - 1ms);
            // Past the Esc delay and the hold of what may begin a reply.
            if (key.needs_the_delay) schedule.pause(terminal::ReplyReader::kPrefixHold);
            continue;
        }
        // A reply starts only while answers are owed, with room for its first two pieces.
        if (!reader.replies().owed(schedule.now() + 2 * kMostReplyGap)) {
            answered = true;
            continue;
        }
        const bool last = (what & 4) != 0;
        const std::string_view reply =
            last ? kPrimaryAttributes[(what >> 4) & 1] : kReplies[in.byte() % std::size(kReplies)];
        schedule.send((what & 8) != 0 ? eight_bit(reply) : std::string(reply), in, kMostReplyGap);
        answered = last;
        asked_out = asked_out || last;
    }
    schedule.pause(terminal::ReplyReader::kAnswersOwedFor + terminal::ReplyReader::kReplySilence);
    fuzzing::require(schedule.keys() == typed, "the keys out are exactly the keys typed",
                     std::to_string(schedule.keys().size()) + " out, " + std::to_string(typed.size()) + " typed");
    if (asked_out) fuzzing::require(reader.replies().answers().device_attributes, "DA1's answer was read");
    return 0;
}
