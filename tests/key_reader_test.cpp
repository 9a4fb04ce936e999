// The key reader on a clock of the test's own: when a lone Esc is the Esc key, when it is the
// start of a key's sequence or Alt with a key, whatever was handed out meanwhile and however
// the bytes were split; and the bound on what it holds.
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "terminal/key_reader.h"

namespace console {
void PrintTo(const Key& key, std::ostream* out) {
    *out << "Key{" << static_cast<int>(key.name) << ", " << static_cast<int>(key.code) << (key.shift ? " shift" : "")
         << (key.ctrl ? " ctrl" : "") << (key.alt ? " alt" : "") << "}";
}
}  // namespace console

namespace {

using namespace std::chrono_literals;
using console::Key;
using console::KeyName;
using terminal::KeyReader;

constexpr auto kDelay = 25ms;
const KeyReader::TimePoint kStart{std::chrono::hours(1000)};

KeyReader::TimePoint at(std::chrono::milliseconds t) { return kStart + t; }

Key key(char c) { return Key::character(static_cast<std::uint8_t>(c)); }
Key alt(char c) {
    Key k = key(c);
    k.alt = true;
    return k;
}
const Key kEsc = key('\x1b');

// What one look at the reader gives: the keys it hands out, then when to ask again.
struct Look {
    std::vector<Key> keys;
    std::optional<std::chrono::milliseconds> wake_at;  // nothing: nothing held
    friend bool operator==(const Look&, const Look&) = default;
};

void PrintTo(const Look& look, std::ostream* out) {
    *out << "{keys";
    for (const Key& k : look.keys) {
        *out << " ";
        console::PrintTo(k, out);
    }
    if (look.wake_at) *out << ", wake at " << look.wake_at->count() << " ms";
    *out << "}";
}

// What the reader gives at `now`, its answers asked for by `next` until it has no key left.
template <class Next>
Look look_by(Next next) {
    Look seen;
    for (;;) {
        const KeyReader::Answer answer = next();
        if (answer.kind == KeyReader::Answer::Kind::Key) {
            seen.keys.push_back(answer.key);
            continue;
        }
        if (answer.kind == KeyReader::Answer::Kind::WakeAt)
            seen.wake_at = std::chrono::duration_cast<std::chrono::milliseconds>(answer.wake_at - kStart);
        return seen;
    }
}

Look look(KeyReader& reader, std::chrono::milliseconds now) {
    return look_by([&] { return reader.next(at(now)); });
}

// One moment of a case: bytes arriving, or a look at the reader with what it must give.
struct Event {
    std::chrono::milliseconds time;
    std::string bytes;            // fed when not empty
    std::optional<Look> expected; // a look when given
};
Event feed(std::chrono::milliseconds t, std::string bytes) { return {t, std::move(bytes), std::nullopt}; }
Event expect(std::chrono::milliseconds t, Look want) { return {t, "", std::move(want)}; }

struct Case {
    const char* name;
    std::vector<Event> events;
    int taken_whole = -1;  // when given: how many characters the keyboard's way takes whole
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class EscapeTiming : public ::testing::TestWithParam<Case> {};

TEST_P(EscapeTiming, GivesTheKeysTypedAtTheRightTime) {
    KeyReader reader({}, kDelay);
    for (const Event& event : GetParam().events) {
        if (!event.bytes.empty()) reader.feed(event.bytes, at(event.time));
        if (event.expected) {
            EXPECT_EQ(look(reader, event.time), *event.expected) << "at " << event.time.count() << " ms";
        }
    }
}

// The keyboard's way with the same bytes: a character that comes alone while nothing is held is
// taken at once without being held, and the clock is asked only once what is held waits on it.
// Both shortcuts must give the same keys at the same times.
Look look_as_the_keyboard_does(KeyReader& reader, std::chrono::milliseconds now) {
    return look_by([&] {
        KeyReader::Answer answer = reader.next_untimed();
        if (answer.kind == KeyReader::Answer::Kind::WakeAt && at(now) >= answer.wake_at) answer = reader.next(at(now));
        return answer;
    });
}

TEST_P(EscapeTiming, GivesTheSameKeysReadAsTheKeyboardReadsThem) {
    KeyReader reader({}, kDelay);
    std::vector<Key> taken;  // keys handed out as their bytes came
    int taken_whole = 0;
    for (const Event& event : GetParam().events) {
        if (!event.bytes.empty()) {
            const int code = event.bytes.size() == 1 && reader.idle()
                                 ? reader.take_plain_byte(static_cast<std::uint8_t>(event.bytes[0]), at(event.time))
                                 : -1;
            if (code >= 0) {
                taken.push_back(Key::character(static_cast<std::uint8_t>(code)));
                ++taken_whole;
                EXPECT_TRUE(reader.idle()) << "a character taken whole is not held";
            } else {
                reader.feed(event.bytes, at(event.time));
            }
        }
        if (event.expected) {
            Look seen = look_as_the_keyboard_does(reader, event.time);
            seen.keys.insert(seen.keys.begin(), taken.begin(), taken.end());
            taken.clear();
            EXPECT_EQ(seen, *event.expected) << "at " << event.time.count() << " ms";
        }
    }
    if (GetParam().taken_whole >= 0) {
        EXPECT_EQ(taken_whole, GetParam().taken_whole) << "characters taken whole";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeTiming,
    ::testing::Values(
        Case{"EscAloneIsTheEscKeyOnceTheDelayIsUp",
             {feed(0ms, "\x1b"), expect(0ms, {{}, 25ms}), expect(24ms, {{}, 25ms}), expect(25ms, {{kEsc}, {}}),
              expect(90ms, {{}, {}})}},
        Case{"EscAfterKeysInOneReadIsDecidedAfterTheDelay",
             {feed(0ms, "12\x1b"), expect(0ms, {{key('1'), key('2')}, 25ms}), expect(25ms, {{kEsc}, {}})}},
        Case{"EscAfterKeysTakenOneByOneStillGetsItsDeadline",
             {feed(0ms, "ab\x1b"), expect(3ms, {{key('a'), key('b')}, 25ms}), expect(40ms, {{kEsc}, {}})}},
        Case{"TwoEscsTypedApart",
             {feed(0ms, "\x1b"), expect(25ms, {{kEsc}, {}}), feed(100ms, "\x1b"), expect(100ms, {{}, 125ms}),
              expect(125ms, {{kEsc}, {}})}},
        Case{"TwoEscsTypedApartWithoutALookBetween",
             {feed(0ms, "\x1b"), feed(60ms, "\x1b"), expect(60ms, {{kEsc}, 85ms}), expect(85ms, {{kEsc}, {}})}},
        Case{"TwoEscsInOneReadAreAltEsc",
             {feed(0ms, "\x1b\x1b"), expect(0ms, {{}, 25ms}), expect(25ms, {{alt('\x1b')}, {}})}},
        Case{"EscThenAKeyBeforeTheDelayIsAltWithTheKey",
             {feed(0ms, "\x1b"), expect(0ms, {{}, 25ms}), feed(10ms, "7"), expect(10ms, {{alt('7')}, {}})}},
        Case{"EscThenAKeyAfterTheDelayIsEscAndTheKey",
             {feed(0ms, "\x1b"), expect(0ms, {{}, 25ms}), feed(30ms, "7"), expect(30ms, {{kEsc, key('7')}, {}})}},
        Case{"EscThenAKeyAfterTheDelayWithoutALookBetween",
             {feed(0ms, "\x1b"), feed(30ms, "7"), expect(30ms, {{kEsc, key('7')}, {}})}},
        Case{"KeysAfterALateEscComeInTheOrderTyped",
             {feed(0ms, "x\x1b"), feed(50ms, "y\x1b[A"), expect(50ms, {{key('x'), kEsc, key('y'), Key::named(KeyName::Up)}, {}})}},
        Case{"EachByteOfASequenceMovesTheDeadline",
             {feed(0ms, "\x1b[1"), expect(20ms, {{}, 25ms}), feed(20ms, ";5"), expect(30ms, {{}, 45ms}),
              feed(44ms, "D"), expect(44ms, {{Key::named(KeyName::Left, false, true)}, {}})}},
        Case{"ASequenceThatStopsHalfWayIsDroppedOnceTheDelayIsUp",
             {feed(0ms, "\x1b[1;5"), expect(25ms, {{}, {}}), feed(40ms, "7"), expect(40ms, {{key('7')}, {}})}, 1},
        // Bytes found waiting are taken to have come when input was last seen empty, which may
        // be before a key that woke a wait since: the Esc still waits its delay from that key.
        Case{"AnEscFoundWaitingWaitsFromTheKeyBeforeIt",
             {feed(30ms, "x"), feed(10ms, "\x1b"), expect(30ms, {{key('x')}, 55ms}), expect(54ms, {{}, 55ms}),
              expect(55ms, {{kEsc}, {}})},
             1},
        Case{"AnEscFoundWaitingAfterAKeyTypedLongBefore",
             {feed(0ms, "x"), expect(0ms, {{key('x')}, {}}), feed(40ms, "\x1b"), expect(40ms, {{}, 65ms}),
              expect(65ms, {{kEsc}, {}})},
             1},
        Case{"CharactersTypedOneByOneBetweenKeys",
             {feed(0ms, "a"), feed(5ms, "b"), expect(5ms, {{key('a'), key('b')}, {}}), feed(10ms, "\x1b"), feed(12ms, "c"),
              expect(12ms, {{alt('c')}, {}}), feed(50ms, "\x7f"), expect(50ms, {{key('\x08')}, {}})},
             3},
        Case{"ACharacterAfterHeldBytesIsNotTakenAhead",
             {feed(0ms, "\x1b"), feed(30ms, "q"), expect(30ms, {{kEsc, key('q')}, {}})},
             0}),
    [](const auto& info) { return std::string(info.param.name); });

// Every key's sequence split in two at every byte, the second part coming before the delay is
// up: the one key, never an Esc.
struct Split {
    const char* name;
    std::string bytes;
    Key key;
};

void PrintTo(const Split& split, std::ostream* out) { *out << split.name; }

class SplitSequence : public ::testing::TestWithParam<Split> {};

TEST_P(SplitSequence, IsOneKeyWhereverItIsSplit) {
    const std::string& bytes = GetParam().bytes;
    for (std::size_t split = 1; split < bytes.size(); ++split) {
        KeyReader reader({}, kDelay);
        reader.feed(bytes.substr(0, split), at(0ms));
        EXPECT_EQ(look(reader, 0ms), (Look{{}, 25ms})) << "split after " << split;
        reader.feed(bytes.substr(split), at(20ms));
        EXPECT_EQ(look(reader, 20ms), (Look{{GetParam().key}, {}})) << "split after " << split;
    }
}

TEST_P(SplitSequence, IsOneKeyWhenItComesByteByByte) {
    KeyReader reader({}, kDelay);
    const std::string& bytes = GetParam().bytes;
    auto t = 0ms;
    Look seen;
    for (const char byte : bytes) {
        reader.feed(std::string(1, byte), at(t));
        const Look now = look(reader, t);
        seen.keys.insert(seen.keys.end(), now.keys.begin(), now.keys.end());
        t += 20ms;  // each byte before the delay after the one before it is up
    }
    EXPECT_EQ(seen.keys, std::vector<Key>{GetParam().key});
    EXPECT_EQ(look(reader, t + 100ms), (Look{{}, {}}));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SplitSequence,
    ::testing::Values(Split{"Up", "\x1b[A", Key::named(KeyName::Up)},
                      Split{"CtrlLeft", "\x1b[1;5D", Key::named(KeyName::Left, false, true)},
                      Split{"F1", "\x1bOP", Key::named(KeyName::F1)},
                      Split{"Delete", "\x1b[3~", Key::named(KeyName::Delete)},
                      Split{"AltE", "\x1b" "e", alt('e')},
                      Split{"AltEAcute", "\x1b\xc3\xa9", alt('\x82')}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever arrives, fed a read at a time as the keyboard front end feeds it (only when no key
// is left to take), the reader holds no more than its bound.
TEST(KeyReaderBound, HoldsNoMoreThanTheLongestSequenceAndOneRead) {
    constexpr std::size_t kRead = 512;
    constexpr std::size_t kBound = terminal::KeyDecoder::kLongestHeld + kRead;
    std::mt19937 random(7);
    // Random bytes rich in ESC and string introducers, then an endless control string.
    std::string input;
    for (int i = 0; i < (1 << 20); ++i) {
        const std::uint32_t r = random();
        input += (r % 7 == 0) ? '\x1b' : (r % 11 == 0) ? ']' : static_cast<char>(r >> 8);
    }
    input += "\x1b]";
    input += std::string(1 << 20, 'x');
    KeyReader reader({}, kDelay);
    std::size_t most = 0;
    auto t = 0ms;
    for (std::size_t at_byte = 0; at_byte < input.size(); at_byte += kRead) {
        reader.feed(std::string_view(input).substr(at_byte, kRead), at(t));
        most = std::max(most, reader.held());
        look(reader, t);
        most = std::max(most, reader.held());
        t += 1ms;
    }
    EXPECT_LE(most, kBound);
    look(reader, t + 1s);
    EXPECT_EQ(reader.held(), 0u);
}

}  // namespace
