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

// A look at the input at `now` that found it empty, then every key the reader gives.
Look look(KeyReader& reader, std::chrono::milliseconds now) {
    reader.quiet(at(now));
    return look_by([&] { return reader.next(); });
}

// One moment of a case: bytes read, or a look that found the input empty, with what the
// reader must then give.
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
    bool answers_owed = false;  // the queries went out at 0 ms, a cursor report among them
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

void run_case(const Case& c) {
    KeyReader reader({}, kDelay);
    if (c.answers_owed) {
        terminal::ProbePlan plan;
        plan.glyph_width = true;
        reader.replies().expect(plan, at(0ms));
    }
    for (const Event& event : c.events) {
        if (!event.bytes.empty()) reader.feed(event.bytes, at(event.time));
        if (event.expected) {
            EXPECT_EQ(look(reader, event.time), *event.expected) << "at " << event.time.count() << " ms";
        }
    }
}

class EscapeTiming : public ::testing::TestWithParam<Case> {};

TEST_P(EscapeTiming, GivesTheKeysTypedAtTheRightTime) { run_case(GetParam()); }

const Key kUp = Key::named(KeyName::Up);
const Key kLeft = Key::named(KeyName::Left);

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeTiming,
    ::testing::Values(
        Case{"EscAloneIsTheEscKeyOnceTheDelayIsUp",
             {feed(0ms, "\x1b"), expect(0ms, {{}, 25ms}), expect(24ms, {{}, 25ms}), expect(25ms, {{kEsc}, {}}),
              expect(90ms, {{}, {}})}},
        Case{"EscAfterKeysInOneReadIsDecidedAfterTheDelay",
             {feed(0ms, "12\x1b"), expect(0ms, {{key('1'), key('2')}, 25ms}), expect(25ms, {{kEsc}, {}})}},
        Case{"TwoEscsTypedApart",
             {feed(0ms, "\x1b"), expect(25ms, {{kEsc}, {}}), feed(100ms, "\x1b"), expect(100ms, {{}, 125ms}),
              expect(125ms, {{kEsc}, {}})}},
        Case{"TwoEscsInOneReadAreAltEsc",
             {feed(0ms, "\x1b\x1b"), expect(0ms, {{}, 25ms}), expect(25ms, {{alt('\x1b')}, {}})}},
        Case{"EscThenAKeyBeforeTheDelayIsAltWithTheKey",
             {feed(0ms, "\x1b"), expect(0ms, {{}, 25ms}), feed(10ms, "7"), expect(10ms, {{alt('7')}, {}})}},
        Case{"EscThenAKeyAfterTheDelayIsEscAndTheKey",
             {feed(0ms, "\x1b"), expect(0ms, {{}, 25ms}), expect(25ms, {{kEsc}, {}}), feed(30ms, "7"),
              expect(30ms, {{key('7')}, {}})}},
        Case{"KeysAfterALateEscComeInTheOrderTyped",
             {feed(0ms, "x\x1b"), expect(30ms, {{key('x'), kEsc}, {}}), feed(50ms, "y\x1b[A"),
              expect(50ms, {{key('y'), kUp}, {}})}},
        Case{"EachByteOfASequenceMovesTheDeadline",
             {feed(0ms, "\x1b[1"), expect(20ms, {{}, 25ms}), feed(20ms, ";5"), expect(30ms, {{}, 45ms}),
              feed(44ms, "D"), expect(44ms, {{Key::named(KeyName::Left, false, true)}, {}})}},
        Case{"ASequenceThatStopsHalfWayIsDroppedOnceTheDelayIsUp",
             {feed(0ms, "\x1b[1;5"), expect(25ms, {{}, {}}), feed(40ms, "7"), expect(40ms, {{key('7')}, {}})}},
        // The program was busy (a frame's write blocked): the rest of the key was read late,
        // without a look between that found the input empty. It is one key.
        Case{"TheRestOfAKeyReadLateIsStillOneKey",
             {feed(0ms, "\x1b"), expect(4ms, {{}, 25ms}), feed(300ms, "[D"), expect(300ms, {{kLeft}, {}})}},
        Case{"AnEscReadLateWaitsTheDelayFromItsRead",
             {feed(0ms, "x"), expect(0ms, {{key('x')}, {}}), feed(400ms, "\x1b"), expect(400ms, {{}, 425ms}),
              expect(424ms, {{}, 425ms}), expect(425ms, {{kEsc}, {}})}},
        Case{"OnlyALookTheDelayAfterTheEscDecidesIt",
             {feed(0ms, "\x1b"), expect(24ms, {{}, 25ms}), feed(60ms, "[D"), expect(60ms, {{kLeft}, {}}),
              feed(70ms, "\x1b"), expect(95ms, {{kEsc}, {}}), feed(96ms, "[D"),
              expect(96ms, {{key('['), key('D')}, {}})}},
        // While the terminal owes answers, bytes that may begin a reply wait for the byte that
        // tells; keys typed among the replies keep their order.
        Case{"AnEscTypedWhileAnswersAreOwedIsTheEscKeyAfterTheHold",
             {feed(0ms, "\x1b"), expect(25ms, {{}, 250ms}), expect(249ms, {{}, 250ms}), expect(250ms, {{kEsc}, {}})},
             true},
        Case{"AKeyTypedWhileAnswersAreOwedIsNotHeld",
             {feed(0ms, "a\x1b[A"), expect(0ms, {{key('a'), kUp}, {}})}, true},
        Case{"AnEscAndALaterKeyWhileAnswersAreOwedAreTwoKeys",
             {feed(0ms, "\x1b"), expect(30ms, {{}, 250ms}), feed(100ms, "q"), expect(100ms, {{kEsc, key('q')}, {}})},
             true},
        Case{"AReplyTricklingAt300BaudIsNoKey",
             [] {
                 std::vector<Event> events;
                 const std::string reply = "\x1b[?64;1;2;6;22c";
                 for (std::size_t i = 0; i < reply.size(); ++i) {
                     const auto t = std::chrono::milliseconds(30 * i);
                     events.push_back(feed(t, reply.substr(i, 1)));
                     // Its introducer may still be a key's start; after it, it is a reply under way.
                     const auto wake = i + 1 == reply.size() ? std::nullopt : std::optional(t + (i < 2 ? 250ms : 1000ms));
                     events.push_back(expect(t + 29ms, {{}, wake}));
                 }
                 events.push_back(feed(1000ms, "y"));
                 events.push_back(expect(1000ms, {{key('y')}, {}}));
                 return events;
             }(),
             true},
        Case{"AReplyCutAfterItsEscAtTheDeadlineIsNoKey",
             {feed(950ms, "\x1b"), expect(1000ms, {{}, 1200ms}), feed(1100ms, "[?2026;2$y"), expect(1100ms, {{}, {}}),
              feed(1150ms, "n"), expect(1150ms, {{key('n')}, {}})},
             true},
        Case{"EightBitRepliesAndTheirStAreNoKeys",
             {feed(0ms, "y\x90>|xterm(1)\x9c"), expect(0ms, {{key('y')}, {}}), feed(5ms, "\x9b?62c1"),
              expect(5ms, {{key('1')}, {}}), feed(10ms, "2"), expect(10ms, {{key('2')}, {}})},
             true},
        Case{"AMalformedReplyGivesUpAtTheByteThatBreaksIt",
             {feed(0ms, "\x1b[?6\x1b[A"), expect(0ms, {{kUp}, {}}), feed(5ms, "\x1bP1$rm\rz"),
              expect(5ms, {{key('\r'), key('z')}, {}}), feed(10ms, "\x1b[?6\x9cq\x1b[>1\x1b\\w"),
              expect(10ms, {{key('q'), key('w')}, {}})},
             true},
        Case{"ACursorReportIsAReplyWhileOneIsOwed",
             {feed(0ms, "\x1b[1;2R"), expect(0ms, {{}, {}}), feed(10ms, "\x1b[1;2R"),
              expect(10ms, {{Key::named(KeyName::F3, true)}, {}})},
             true},
        // The box glyphs end in the bytes of 8-bit DCS, CSI and OSC, and Ü in that of ST.
        Case{"ACharacterWhoseUtf8HoldsAnEightBitControlByteIsTyped",
             {feed(0ms, "\xe2\x95\x90\xe2\x95\x9b\xe2\x95\x9d\xc3\x9c"),
              expect(0ms, {{key('\xcd'), key('\xbe'), key('\xbc'), key('\x9a')}, {}})},
             true}),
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
// is left to take), the reader holds no more than its bound: a sequence, a reply and a read.
TEST(KeyReaderBound, HoldsNoMoreThanTheLongestSequenceAndOneRead) {
    constexpr std::size_t kRead = 512;
    constexpr std::size_t kBound = terminal::KeyDecoder::kLongestHeld + terminal::ReplyReader::kMaxReply + kRead;
    std::mt19937 random(7);
    // Random bytes rich in ESC and string introducers, then an endless control string.
    std::string input;
    for (int i = 0; i < (1 << 20); ++i) {
        const auto r = static_cast<std::uint32_t>(random());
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
