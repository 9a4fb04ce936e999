// The start-up queries and the reading of their answers: replies told from keys whatever the
// reads cut, junk and hostile replies dropped without a trace, the wait's end.
#include "terminal/probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/readable_bytes.h"
#include "support/vterm_screen.h"
#include "terminal/key_decoder.h"

namespace {

using terminal::Key;
using terminal::KeyDecoder;
using terminal::ProbeAnswers;
using terminal::ProbePlan;
using terminal::ReplyReader;
using terminal::Rgb;
using Clock = ReplyReader::Clock;
using std::chrono::milliseconds;

const Clock::time_point t0{};
constexpr auto kLimit = milliseconds(1000);

// The bytes the reader let through as keys since the last call.
std::string keys_of(ReplyReader& reader) {
    std::string keys;
    for (const ReplyReader::Piece& piece : reader.take_keys()) keys += piece.bytes;
    return keys;
}

// A reader that owes the answers to every query, asked at t0.
ReplyReader asked_at_t0() {
    ReplyReader reader;
    ProbePlan plan;
    plan.palette = true;
    reader.expect(plan, t0);
    return reader;
}

// What is held is decided: the input was found empty long after.
std::string keys_at_the_end(ReplyReader& reader, Clock::time_point now) {
    reader.quiet(now + ReplyReader::kAnswersOwedFor + ReplyReader::kReplySilence);
    return keys_of(reader);
}

// The answers to every query, as one terminal (kitty's spellings) gives them.
const std::string kFullReply =
    "\x1bP1+r524742=38\x1b\\"                  // XTGETTCAP RGB
    "\x1bP1+r5463\x1b\\"                       // XTGETTCAP Tc
    "\x1bP1$r0;38:2:1:2:3m\x1b\\"              // DECRQSS SGR
    "\x1bP>|kitty(0.26.5)\x1b\\"               // XTVERSION
    "\x1b[?2026;2$y"                           // DECRPM 2026
    "\x1bP1$r2 q\x1b\\"                        // DECRQSS DECSCUSR
    "\x1b]4;3;rgb:aaaa/5555/0000\x1b\\"        // OSC 4
    "\x1b[>1;4000;29c"                         // DA2
    "\x1b[?62;c";                              // DA1

void expect_full_answers(const ProbeAnswers& a) {
    EXPECT_TRUE(a.device_attributes);
    EXPECT_EQ(a.claims_direct_color, true);
    EXPECT_EQ(a.keeps_direct_color, true);
    EXPECT_EQ(a.version, "kitty(0.26.5)");
    EXPECT_EQ(a.synchronized_output, 2);
    EXPECT_EQ(a.cursor_style, 2);
    EXPECT_EQ(a.palette[3], (Rgb{0xaa, 0x55, 0x00}));
    EXPECT_EQ(a.secondary_kind, 1);
    EXPECT_EQ(a.secondary_version, 4000);
}

// Feeds the pieces one read each, a millisecond apart; returns the keys given on the way and
// at the end of the wait.
std::string feed_pieces(ReplyReader& reader, const std::vector<std::string>& pieces, Clock::time_point& now) {
    std::string keys;
    for (const std::string& piece : pieces) {
        now += milliseconds(1);
        reader.feed(piece, now);
        keys += keys_of(reader);
    }
    return keys;
}

TEST(ProbeReplies, WholeAnswersAreReadAndEndTheWait) {
    ReplyReader reader = asked_at_t0();
    auto now = t0;
    EXPECT_TRUE(reader.owed(now));
    EXPECT_EQ(feed_pieces(reader, {kFullReply}, now), "");
    EXPECT_FALSE(reader.owed(now));
    EXPECT_TRUE(reader.take_completed());
    EXPECT_FALSE(reader.take_completed());
    expect_full_answers(reader.answers());
}

TEST(ProbeReplies, AnswersCutAtEveryByteAreStillAnswers) {
    for (std::size_t cut = 1; cut < kFullReply.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        ReplyReader reader = asked_at_t0();
        auto now = t0;
        std::string keys = feed_pieces(reader, {kFullReply.substr(0, cut)}, now);
        EXPECT_TRUE(reader.owed(now));  // DA1's answer has not come whole
        keys += feed_pieces(reader, {kFullReply.substr(cut)}, now);
        EXPECT_EQ(keys, "");
        expect_full_answers(reader.answers());
    }
    ReplyReader reader = asked_at_t0();
    auto now = t0;
    std::vector<std::string> bytes;
    for (char c : kFullReply) bytes.emplace_back(1, c);
    EXPECT_EQ(feed_pieces(reader, bytes, now), "");
    expect_full_answers(reader.answers());
}

// Keys typed during the wait, each as the terminal sends it.
const std::vector<std::string> kTypedKeys = {
    "a", "\r", "\x1b[A", "\x1bOP", "\x1b[15~", "\xc3\xa9", "\x1bp", "\x1bP", "\x1b[1;5C", "\x7f", "\x1b",
};

// The keys the decoder makes of bytes, with the time for the rest of a sequence up at the end.
std::vector<Key> decode(std::string_view bytes) {
    KeyDecoder decoder;
    decoder.feed(bytes);
    std::vector<Key> keys;
    for (;;) {
        const auto result = decoder.next(true);
        if (result.status != terminal::DecodeStatus::Key) break;
        keys.push_back(result.key);
    }
    return keys;
}

TEST(ProbeReplies, KeysTypedDuringTheWaitComeOutInOrder) {
    // Each key before, between and after the answers; the last Esc stands alone.
    for (std::size_t at = 0; at < kTypedKeys.size(); ++at) {
        const std::string& key = kTypedKeys[at];
        for (std::size_t place : {std::size_t{0}, kFullReply.find("\x1bP1+r5463"), kFullReply.find("\x1b[?2026"),
                                  kFullReply.find("\x1b[?62;c")}) {
            SCOPED_TRACE("key " + std::to_string(at) + " at " + std::to_string(place));
            ReplyReader reader = asked_at_t0();
            auto now = t0;
            std::string input = kFullReply;
            input.insert(place, key);
            std::string keys = feed_pieces(reader, {input.substr(0, place + 1), input.substr(place + 1)}, now);
            keys += keys_at_the_end(reader, now);
            EXPECT_EQ(testing_support::readable(keys), testing_support::readable(key));
            expect_full_answers(reader.answers());
        }
    }
}

TEST(ProbeReplies, KeysAfterTheAnswerAreNotHeldBack) {
    ReplyReader reader = asked_at_t0();
    auto now = t0;
    std::string keys = feed_pieces(reader, {kFullReply + "x\x1b[", "B\x1b"}, now);
    // Once the wait is over, an Esc is the key decoder's to time, not this reader's to hold.
    EXPECT_EQ(keys, "x\x1b[B\x1b");
}

TEST(ProbeReplies, WithoutAnAnswerHeldBytesAreKeysAfterTheHold) {
    ReplyReader reader = asked_at_t0();
    reader.feed("q\x1b", t0 + milliseconds(10));
    EXPECT_EQ(keys_of(reader), "q");  // the Esc may begin a reply
    EXPECT_EQ(reader.wake_at(), t0 + milliseconds(10) + ReplyReader::kPrefixHold);
    reader.quiet(t0 + milliseconds(10) + ReplyReader::kPrefixHold - milliseconds(1));
    EXPECT_EQ(keys_of(reader), "");
    reader.quiet(t0 + milliseconds(10) + ReplyReader::kPrefixHold);
    EXPECT_EQ(keys_of(reader), "\x1b");
    EXPECT_FALSE(reader.holding());
    // Once nothing is owed any more, nothing is held.
    EXPECT_TRUE(reader.owed(t0 + ReplyReader::kAnswersOwedFor - milliseconds(1)));
    EXPECT_FALSE(reader.owed(t0 + ReplyReader::kAnswersOwedFor));
    reader.feed("\x1b", t0 + ReplyReader::kAnswersOwedFor);
    EXPECT_EQ(keys_of(reader), "\x1b");
    EXPECT_FALSE(reader.answers().device_attributes);
}

TEST(ProbeReplies, TheTailOfAReplyLateForTheWaitIsNotTyped) {
    ReplyReader reader = asked_at_t0();
    reader.feed("\x1b[?64;1;2", t0 + milliseconds(900));
    reader.quiet(t0 + kLimit);
    EXPECT_EQ(keys_of(reader), "");
    EXPECT_TRUE(reader.holding());
    reader.feed("2c", t0 + kLimit + milliseconds(50));
    EXPECT_EQ(keys_of(reader), "");
    EXPECT_FALSE(reader.holding());
    EXPECT_TRUE(reader.answers().device_attributes);

    // A tail that never comes is given up after its silence; what follows is keys.
    ReplyReader silent = asked_at_t0();
    silent.feed("\x1bP1$r0;", t0 + milliseconds(900));
    silent.quiet(t0 + milliseconds(900) + ReplyReader::kReplySilence - milliseconds(1));
    EXPECT_TRUE(silent.holding());
    silent.quiet(t0 + milliseconds(900) + ReplyReader::kReplySilence);
    EXPECT_FALSE(silent.holding());
    EXPECT_EQ(keys_of(silent), "");
    silent.feed("ok", t0 + kLimit + milliseconds(950));
    EXPECT_EQ(keys_of(silent), "ok");
}

// Input that is no well-formed reply: none of it may come out as an answer, a reply is given
// up at the first byte that cannot belong to it and what follows is read as what it is, and
// the answer after it must still be read.
struct Junk {
    const char* name;
    std::string bytes;
    std::string keys;  // what is let through as keys
};

std::vector<Junk> junk_cases() {
    const std::string huge(100000, 'A');
    return {
        {"unterminated huge DCS", "\x1bP1$r" + huge, ""},
        {"terminated huge DCS", "\x1bP1$r" + huge + "m\x1b\\", ""},
        {"huge version", "\x1bP>|" + huge + "\x1b\\", ""},
        {"huge OSC", "\x1b]4;1;rgb:" + huge + "\a", ""},
        {"huge CSI", "\x1b[?" + std::string(100000, '1') + "c", ""},
        {"control bytes in a DCS", "\x1bP1$r2\r\n\x03 q\x1b\\", "\r\n\x03 q\x1b\\"},
        {"control bytes in a CSI", "\x1b[?62\r;c", "\r;c"},
        {"cancelled DCS", "\x1bP1$r2 \x18", ""},
        {"escape sequence inside a DCS", "\x1bP>|x\x1b[2J\x1bOPm\x1b\\", "\x1b[2J\x1bOPm\x1b\\"},
        {"8-bit CSI inside a DCS", "\x1bP>|x\xc3\xa9\x9b" "2J\x1b\\", "\x9b" "2J\x1b\\"},
        {"DECRPSS of nonsense", "\x1bP1$r\x1b[2Jm\x1b\\", "\x1b[2Jm\x1b\\"},
        {"8-bit ST ends a 7-bit DCS", "\x1bP1$r9 q\x9c" "y", "y"},
        {"cursor style out of range", "\x1bP1$r99 q\x1b\\", ""},
        {"palette entry out of range", "\x1b]4;300;rgb:ff/ff/ff\x1b\\", ""},
        {"palette of bad hex", "\x1b]4;1;rgb:fg/00/00\x1b\\", ""},
        {"palette of five digits", "\x1b]4;1;rgb:fffff/0/0\x1b\\", ""},
        {"mode report of another mode", "\x1b[?1049;1$y", ""},
        {"capability of another name", "\x1bP1+r436F=323536\x1b\\", ""},
        {"unknown report", "\x1b[?1;2;3R", ""},
        {"parameter overflow", "\x1b[?2026;99999999999$y", ""},
        {"wrong final", "\x1b[>1;2;3x", ""},
    };
}

TEST(ProbeReplies, JunkAndHostileRepliesLeaveNoAnswerAndSwallowNoMore) {
    for (const Junk& junk : junk_cases()) {
        SCOPED_TRACE(junk.name);
        ReplyReader reader = asked_at_t0();
        auto now = t0;
        // Also cut in the middle, where the reader holds what it has.
        const std::size_t half = junk.bytes.size() / 2;
        const std::string keys =
            feed_pieces(reader, {"k", junk.bytes.substr(0, half), junk.bytes.substr(half), "\x1b[?1;2c"}, now);
        EXPECT_EQ(testing_support::readable(keys), testing_support::readable("k" + junk.keys));
        const ProbeAnswers& a = reader.answers();
        EXPECT_TRUE(a.device_attributes);
        EXPECT_FALSE(a.cursor_style || a.version || a.synchronized_output || a.claims_direct_color ||
                     a.keeps_direct_color || a.secondary_kind);
        for (const auto& entry : a.palette) EXPECT_FALSE(entry);
    }
}

TEST(ProbeReplies, AnEscapeEndsAPaletteAnswerAndWhatFollowsIsNoKey) {
    // As rxvt-unicode ends its answers, and as a terminal that forgot ST would.
    ReplyReader reader = asked_at_t0();
    reader.feed("\x1b]4;1;rgb:ff/00/00\x1b[2J\x1b]4;2;rgb:00/ff/00\x1b\x1bP1$r4 q\x1b\\\x1b[?1;2c", t0);
    EXPECT_EQ(reader.answers().palette[1], (Rgb{255, 0, 0}));
    EXPECT_EQ(reader.answers().palette[2], (Rgb{0, 255, 0}));
    EXPECT_EQ(reader.answers().cursor_style, 4);
    EXPECT_TRUE(reader.answers().device_attributes);
    // The sequence after the first answer is the key decoder's, which makes no key of it.
    EXPECT_TRUE(decode(keys_of(reader)).empty());
}

TEST(ProbeReplies, HeldBytesStayFewWhateverArrives) {
    ReplyReader reader = asked_at_t0();
    const std::string chunk(4096, 'Z');
    reader.feed("\x1bP1$r", t0);
    for (int i = 0; i < 100; ++i) {
        reader.feed(chunk, t0);
        EXPECT_LE(reader.held(), ReplyReader::kMaxReply + chunk.size());
    }
    EXPECT_EQ(keys_of(reader), "");
    reader.feed("\x1b\\\x1b[?1c", t0);
    EXPECT_TRUE(reader.answers().device_attributes);
}

// The spellings different terminals use for the same answers.
struct Spelling {
    const char* reply;
    void (*check)(const ProbeAnswers&);
};

TEST(ProbeReplies, EachTerminalsSpellingIsRead) {
    const Spelling cases[] = {
        {"\x1bP1$r0;38;2;1;2;3m\x1b\\", [](const ProbeAnswers& a) { EXPECT_EQ(a.keeps_direct_color, true); }},
        {"\x1bP1$r0;38:2::1:2:3m\x1b\\", [](const ProbeAnswers& a) { EXPECT_EQ(a.keeps_direct_color, true); }},
        {"\x1bP1$r0;38:2:0:1:2:3m\x1b\\", [](const ProbeAnswers& a) { EXPECT_EQ(a.keeps_direct_color, true); }},
        {"\x1bP1$r38:2:1:2:3m\x1b\\", [](const ProbeAnswers& a) { EXPECT_EQ(a.keeps_direct_color, true); }},
        {"\x1bP1$r0;38;5;16m\x1b\\",
         [](const ProbeAnswers& a) {
             EXPECT_EQ(a.keeps_direct_color, false);
             EXPECT_TRUE(a.rounds_to_256);
         }},
        {"\x1bP1$r0;38;2;0;0;0m\x1b\\", [](const ProbeAnswers& a) { EXPECT_EQ(a.keeps_direct_color, false); }},
        {"\x1bP1$r0m\x1b\\", [](const ProbeAnswers& a) { EXPECT_EQ(a.keeps_direct_color, false); }},
        {"\x1bP0$r\x1b\\", [](const ProbeAnswers& a) { EXPECT_FALSE(a.keeps_direct_color || a.cursor_style); }},
        {"\x1bP0+r524742\x1b\\", [](const ProbeAnswers& a) { EXPECT_EQ(a.claims_direct_color, false); }},
        {"\x1bP0+r\x1b\\", [](const ProbeAnswers& a) { EXPECT_EQ(a.claims_direct_color, false); }},
        {"\x1bP0+r524742\x1b\\\x1bP1+r5463\x1b\\", [](const ProbeAnswers& a) { EXPECT_EQ(a.claims_direct_color, true); }},
        {"\x1bP1+r5463\x1b\\\x1bP0+r524742\x1b\\", [](const ProbeAnswers& a) { EXPECT_EQ(a.claims_direct_color, true); }},
        {"\x1bP1+r524742=382F382F38\x1b\\", [](const ProbeAnswers& a) { EXPECT_EQ(a.claims_direct_color, true); }},
        {"\x1bP1+r\x1b\\", [](const ProbeAnswers& a) { EXPECT_FALSE(a.claims_direct_color); }},
        {"\x1bP1$r q\x1b\\", [](const ProbeAnswers& a) { EXPECT_FALSE(a.cursor_style); }},
        {"\x1bP1$r6 q\x1b\\", [](const ProbeAnswers& a) { EXPECT_EQ(a.cursor_style, 6); }},
        {"\x1b]4;0;rgb:0000/0000/0000\x1b\x1b]4;1;rgb:cdcd/0000/0000\x1b\x1b[?1;2c",  // rxvt-unicode's bare ESC
         [](const ProbeAnswers& a) {
             EXPECT_EQ(a.palette[0], (Rgb{0, 0, 0}));
             EXPECT_EQ(a.palette[1], (Rgb{0xcd, 0, 0}));
             EXPECT_TRUE(a.device_attributes);
         }},
        {"\x1b]4;15;rgb:ff/ff/ff\a", [](const ProbeAnswers& a) { EXPECT_EQ(a.palette[15], (Rgb{255, 255, 255})); }},
        {"\x1b]4;6;rgb:0/a/a\x1b\\", [](const ProbeAnswers& a) { EXPECT_EQ(a.palette[6], (Rgb{0, 0xaa, 0xaa})); }},
        {"\x1b]4;8;rgb:555/555/555\x1b\\", [](const ProbeAnswers& a) { EXPECT_EQ(a.palette[8], (Rgb{0x55, 0x55, 0x55})); }},
        {"\x1b]4;1;rgb:cdcd/0000/0000\x1b\\", [](const ProbeAnswers& a) { EXPECT_EQ(a.palette[1], (Rgb{0xcd, 0, 0})); }},
        {"\x1bP>|XTerm(388)\x1b\\", [](const ProbeAnswers& a) { EXPECT_EQ(a.version, "XTerm(388)"); }},
        {"\x1b[?2026;0$y", [](const ProbeAnswers& a) { EXPECT_EQ(a.synchronized_output, 0); }},
        {"\x1b[=67;84;101;114;109;1;316c",
         [](const ProbeAnswers& a) {
             EXPECT_TRUE(a.cterm);
             EXPECT_TRUE(a.device_attributes);
         }},
        {"\x1b[=1;2c",
         [](const ProbeAnswers& a) {
             EXPECT_FALSE(a.cterm);
             EXPECT_TRUE(a.device_attributes);
         }},
        {"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
         [](const ProbeAnswers& a) {
             EXPECT_EQ(a.device_attributes_parameters, (std::vector<int>{64, 1, 2, 6, 9, 15, 16, 17, 18, 21, 22, 28}));
         }},
        {"\x1b[>84;0;0c", [](const ProbeAnswers& a) { EXPECT_EQ(a.secondary_kind, 84); }},
    };
    for (const Spelling& spelling : cases) {
        SCOPED_TRACE(testing_support::readable(spelling.reply));
        ReplyReader reader = asked_at_t0();
        reader.feed(spelling.reply, t0);
        EXPECT_EQ(keys_of(reader), "");
        spelling.check(reader.answers());
    }
}

// The queries end on an erased line at its start (EL, which keeps nothing in a scrollback),
// whatever a terminal that does not know one of them printed there; the lines above stay.
TEST(ProbeQueries, LeaveAnErasedLineAndTheColorsAsTheyWere) {
    for (const bool glyph : {false, true}) {
        SCOPED_TRACE(glyph ? "with the test glyph" : "without the test glyph");
        ProbePlan plan;
        plan.palette = true;
        plan.glyph_width = glyph;
        testing_support::VtermScreen screen(25, 80);
        screen.feed("\x1b[H\x1b[2Jabove\r\nhello");
        const std::string queries = terminal::probe_queries(plan);
        screen.feed(queries);
        screen.feed("!");
        EXPECT_EQ(screen.row_text(1).substr(0, 6), "above ");
        EXPECT_EQ(screen.row_text(2).substr(0, 2), "! ");
        EXPECT_EQ(screen.cursor_column(), 2);
        EXPECT_TRUE(screen.cell(2, 1).foreground.is_default);  // the probe color did not stay
    }
}

TEST(ProbeQueries, AnEmulatorsAnswersAreReadAndTheSentinelComesLast) {
    ProbePlan plan;
    plan.palette = true;
    plan.glyph_width = true;
    testing_support::VtermScreen screen(25, 80);
    screen.feed("\x1b[4 q");
    screen.feed(terminal::probe_queries(plan));
    const std::string replies = screen.take_replies();
    ASSERT_FALSE(replies.empty());
    ReplyReader reader;
    reader.expect(plan, t0);
    reader.feed(replies, t0);
    EXPECT_EQ(testing_support::readable(keys_of(reader)), "");
    const ProbeAnswers& a = reader.answers();
    EXPECT_TRUE(a.device_attributes);
    EXPECT_EQ(a.cursor_style, 4);
    EXPECT_EQ(a.keeps_direct_color, true);
    EXPECT_EQ(a.test_glyph_columns, 1);  // libvterm speaks UTF-8
    // DA1's answer is the last thing the emulator said.
    EXPECT_TRUE(replies.ends_with("c")) << testing_support::readable(replies);
    EXPECT_EQ(replies.rfind("\x1b[?"), replies.rfind("\x1b"));
}

TEST(ProbeQueries, OnlyDeviceAttributesWhereNothingElseMayBeAsked) {
    ProbePlan plan;
    plan.extended = false;
    EXPECT_EQ(terminal::probe_queries(plan), "\x1b[c");
    plan.ask = false;
    EXPECT_EQ(terminal::probe_queries(plan), "");
    // Asking for the palette adds its 16 queries and nothing else.
    ProbePlan without, with;
    with.palette = true;
    const std::string a = terminal::probe_queries(without), b = terminal::probe_queries(with);
    EXPECT_EQ(b.size() - a.size(), std::string("\x1b]4;0;?\x1b\\").size() * 10 + std::string("\x1b]4;10;?\x1b\\").size() * 6);
}

TEST(ProbeReplies, TypedKeysAndAnswersThroughTheKeyDecoder) {
    // What the user typed during the wait is what the key decoder gets, whatever came between.
    std::string typed, input;
    for (const std::string& key : kTypedKeys) {
        typed += key;
        input += key;
        input += "\x1bP1$r2 q\x1b\\\x1b]4;1;rgb:aa/00/00\a";
    }
    input += "\x1b[?62c";
    for (std::size_t cut = 0; cut < input.size(); cut += 7) {
        ReplyReader reader = asked_at_t0();
        auto now = t0;
        std::string keys = feed_pieces(reader, {input.substr(0, cut), input.substr(cut)}, now);
        keys += keys_at_the_end(reader, now);
        EXPECT_EQ(decode(keys), decode(typed)) << "cut at " << cut;
    }
}

}  // namespace
