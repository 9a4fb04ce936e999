// The key decoder byte by byte: every terminal's variant of a key, sequences cut anywhere,
// malformed and hostile input dropped whole, and the bound on what it holds.
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

// Readable failure messages.
void PrintTo(const Key& key, std::ostream* out) {
    // The numeric value of key.name is the index here, so the order must follow the enumerators of
    // KeyName, starting from Character at 0. A new enumerator needs its string at the same
    // position, or failures print the wrong name or read past the end.
    static const char* const names[] = {"Character", "Up", "Down", "Left", "Right", "Home", "End",
        "PageUp", "PageDown", "Insert", "Delete", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8",
        "F9", "F10", "F11", "F12", "Break", "PrintScreen"};
    *out << names[static_cast<int>(key.name)];
    // The conversion to int makes sure of a number: Ctrl+C shows as Character(3), where a
    // character type would be streamed as a raw control byte.
    if (key.name == KeyName::Character) *out << "(" << int(key.code) << ")";
    if (key.shift) *out << "+shift";
    if (key.ctrl) *out << "+ctrl";
    if (key.alt) *out << "+alt";
}

namespace {

using Keys = std::vector<Key>;
using enum KeyName;

// Keeping ESC apart from the rest also avoids a trap of the language: a hex escape takes in as
// many hex digits as follow, so "\x1ba" in one literal would be one escape and not ESC and a.
std::string E(std::string_view rest) { return "\x1b" + std::string(rest); }

// Beyond ASCII the expected codes are those of code page 437, so é is ch(130) and not its Unicode
// number 233.
Key ch(std::uint8_t code) { return Key::character(code); }
// Works on a copy and leaves the other fields as they are, so it can wrap a key that already has a
// code or modifiers, as in alt(ch(127)).
Key alt(Key key) {
    key.alt = true;
    return key;
}
// The flags go in the order shift, ctrl, alt. They are bare booleans, so a swapped pair would
// still compile and expect a different key.
Key key(KeyName name, bool shift = false, bool ctrl = false, bool alt = false) {
    return Key::named(name, shift, ctrl, alt);
}
Key shifted(KeyName name) { return key(name, true); }
Key ctrl(KeyName name) { return key(name, false, true); }
// Tab keeps its code 9 and carries the modifier as a flag, unlike Ctrl with a letter, which is
// folded into the code (Ctrl+C is 3 with no flag). The fields are therefore filled in directly.
Key shift_tab() { return Key{KeyName::Character, 9, true, false, false}; }
Key ctrl_tab() { return Key{KeyName::Character, 9, false, true, false}; }

// Takes every key the decoder can give now, without deciding anything by time.
void take_ready(KeyDecoder& decoder, Keys& keys) {
    // Both Empty and NeedMore end the loop. After NeedMore the unfinished bytes stay in the
    // decoder, and the next feed continues them.
    for (;;) {
        const DecodeResult result = decoder.next(false);
        if (result.status != DecodeStatus::Key) return;
        keys.push_back(result.key);
    }
}

// The keys still to come once the time for the rest of a sequence is up; afterwards nothing
// may be held.
void take_rest(KeyDecoder& decoder, Keys& keys) {
    // Keys that are already whole come out first with the time not yet up, so the flag in the loop
    // below decides nothing but the unfinished remainder.
    take_ready(decoder, keys);
    for (;;) {
        const DecodeResult result = decoder.next(true);
        if (result.status == DecodeStatus::Empty) break;
        // A fatal assertion returns from this function alone, and gtest allows it just in
        // functions returning void, which is why the keys go out through a reference. It also
        // stops the loop from spinning forever on a NeedMore that more time can't resolve.
        ASSERT_EQ(result.status, DecodeStatus::Key) << "NeedMore with the time up";
        keys.push_back(result.key);
    }
    EXPECT_FALSE(decoder.has_pending());
    EXPECT_EQ(decoder.next(false).status, DecodeStatus::Empty);
}

// The simplest route: everything is in the buffer before the first key is asked for, so the
// decoder can see past the end of each sequence but the last.
Keys decode_whole(std::string_view bytes, DecoderOptions options) {
    KeyDecoder decoder(options);
    decoder.feed(bytes);
    Keys keys;
    take_rest(decoder, keys);
    return keys;
}

// Asks for keys after each byte, so each prefix of the input is tried as if the rest were late. A
// decoder that gave up too early would show it here: for ESC [ A it must stay silent twice and
// then give Up.
Keys decode_bytewise(std::string_view bytes, DecoderOptions options) {
    KeyDecoder decoder(options);
    Keys keys;
    for (const char byte : bytes) {
        // The view points at a loop variable that ends with this iteration, so the bytes an
        // unfinished sequence needs later must be held by the decoder itself.
        decoder.feed(std::string_view(&byte, 1));
        take_ready(decoder, keys);
    }
    take_rest(decoder, keys);
    return keys;
}

// The first piece has at bytes. An at beyond the end would make substr throw; the callers keep it
// from 1 to size - 1, so neither piece is empty.
Keys decode_split(std::string_view bytes, std::size_t at, DecoderOptions options) {
    KeyDecoder decoder(options);
    Keys keys;
    decoder.feed(bytes.substr(0, at));
    take_ready(decoder, keys);
    decoder.feed(bytes.substr(at));
    take_rest(decoder, keys);
    return keys;
}

// One input with the keys it must give. An empty expected list is a real demand: the bytes have to
// vanish without a key.
struct Case {
    const char* what;
    std::string bytes;
    Keys expected;
};

// Long inputs are split near their ends, around the size limits and at a sample between.
bool worth_splitting_at(std::size_t at, std::size_t size) {
    // Each split decodes the whole input again, so trying them all would cost quadratic time on
    // long ones. At 10004 bytes this line picks 1 to 79, 9925 to 10003 and the multiples of 97
    // between; up to 300 bytes it picks each position.
    if (size <= 300 || at < 80 || at + 80 > size || at % 97 == 0) return true;
    // This window surrounds 4100, the most that the tests below let pending_size() reach, where a
    // mistake in cutting off a long string would depend on the exact split.
    return at >= 4080 && at <= 4110;
}

// Every case decodes the same fed at once, one byte at a time, and split in two anywhere.
void check_cases(const std::vector<Case>& cases, DecoderOptions options = {}) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each route is compared with the written expectation, not with another route, so a
        // mistake common to all of them still fails. The checks are not fatal, so the remaining
        // splits and cases still run.
        EXPECT_EQ(decode_whole(c.bytes, options), c.expected);
        EXPECT_EQ(decode_bytewise(c.bytes, options), c.expected);
        // Starts at 1 and stops before the size, so a case of one byte has no split and rests on
        // the two checks above.
        for (std::size_t at = 1; at < c.bytes.size(); ++at) {
            if (!worth_splitting_at(at, c.bytes.size())) continue;
            SCOPED_TRACE("split at " + std::to_string(at));
            EXPECT_EQ(decode_split(c.bytes, at, options), c.expected);
        }
    }
}

TEST(KeyDecoder, PlainBytes) {
    using namespace std::string_literals;
    // With the default options the erase byte is 127: 0x7f gives code 8 and 0x08 gives 127, so the
    // two values change places between input and key. The s suffix on "\0" matters, since a plain
    // literal would stop at the NUL and leave the case empty.
    check_cases({
        {"letters", "aZ", {ch('a'), ch('Z')}},
        {"digits and punctuation", "5 ~[", {ch('5'), ch(' '), ch('~'), ch('[')}},
        {"Enter", "\r", {ch(13)}},
        {"line feed", "\n", {ch(10)}},
        {"Tab", "\t", {ch(9)}},
        {"Ctrl+C is a key", "\x03", {ch(3)}},
        {"Ctrl+Space", "\0"s, {ch(0)}},
        {"Ctrl+backslash and Ctrl+]", "\x1c\x1d", {ch(28), ch(29)}},
        {"Ctrl+Z", "\x1a", {ch(26)}},
        {"Backspace by the erase byte", "\x7f", {ch(8)}},
        {"the other byte is Ctrl+Backspace", "\x08", {ch(127)}},
    });
}

// A byte below 128 other than Esc is a key by itself, its code as the erase setting names it, the
// same whatever follows it.
TEST(KeyDecoder, APlainByteIsAWholeKeyWhateverFollows) {
    const std::string followers[] = {"", "a", "\x1b", "[", "O", "[A", "\x7f", "\x08", "\xc3", "\xc3\xa9", "\x80", "\x1b[A"};
    for (const std::uint8_t erase : {std::uint8_t{127}, std::uint8_t{8}}) {
        for (const bool utf8 : {true, false}) {
            const DecoderOptions options{erase, utf8};
            for (int b = 0; b < 256; ++b) {
                const auto byte = static_cast<std::uint8_t>(b);
                SCOPED_TRACE("byte " + std::to_string(b) + ", erase " + std::to_string(erase) + (utf8 ? ", UTF-8" : ""));
                if (b >= 0x80 || b == 0x1b) continue;
                const int code = KeyDecoder::code_of_plain_byte(byte, options);
                for (const std::string& rest : followers) {
                    SCOPED_TRACE("followed by " + std::to_string(rest.size()) + " bytes");
                    KeyDecoder fed(options);
                    fed.feed(std::string(1, static_cast<char>(byte)) + rest);
                    const DecodeResult first = fed.next(false);
                    ASSERT_EQ(first.status, DecodeStatus::Key);
                    EXPECT_EQ(first.key, ch(static_cast<std::uint8_t>(code)));
                    // What follows decodes as it would alone.
                    Keys after_it, alone;
                    take_rest(fed, after_it);
                    if (!rest.empty()) alone = decode_whole(rest, options);
                    EXPECT_EQ(after_it, alone);
                }
            }
        }
    }
}

TEST(KeyDecoder, BackspaceFollowsTheEraseByte) {
    // An erase byte of 8 turns the default mapping round: 0x08 now gives 8 and 0x7f gives 127. ESC
    // in front adds the Alt flag and leaves that choice as it is.
    check_cases(
        {
            {"erase byte 8 is Backspace", "\x08", {ch(8)}},
            {"127 is then Ctrl+Backspace", "\x7f", {ch(127)}},
            {"Alt+Backspace", E("\x08"), {alt(ch(8))}},
            {"Alt+Ctrl+Backspace", E("\x7f"), {alt(ch(127))}},
        },
        DecoderOptions{8, true});
}

TEST(KeyDecoder, CursorAndEditingKeys) {
    // Several sequences stand back to back in one case, so the decoder must find the exact end of
    // each. A byte too few would leave a stray character among the keys, and a byte too many would
    // spoil the next sequence.
    check_cases({
        {"CSI arrows", E("[A") + E("[B") + E("[C") + E("[D"), {key(Up), key(Down), key(Right), key(Left)}},
        {"SS3 arrows", E("OA") + E("OB") + E("OC") + E("OD"), {key(Up), key(Down), key(Right), key(Left)}},
        {"CSI Home End", E("[H") + E("[F"), {key(Home), key(End)}},
        {"SS3 Home End", E("OH") + E("OF"), {key(Home), key(End)}},
        {"VT220 Home End", E("[1~") + E("[4~"), {key(Home), key(End)}},
        {"rxvt Home End", E("[7~") + E("[8~"), {key(Home), key(End)}},
        {"Insert Delete", E("[2~") + E("[3~"), {key(Insert), key(Delete)}},
        {"PageUp PageDown", E("[5~") + E("[6~"), {key(PageUp), key(PageDown)}},
    });
}

TEST(KeyDecoder, FunctionKeys) {
    // The numbers before ~ have gaps: F5 is 15 and F6 is 17, F10 is 21 and F11 is 23, so the key
    // can't be worked out by a plain offset. In the Linux console form the second [ is not the end
    // of the sequence; one more letter has to be read.
    check_cases({
        {"SS3 F1-F4", E("OP") + E("OQ") + E("OR") + E("OS"), {key(F1), key(F2), key(F3), key(F4)}},
        {"VT F1-F4", E("[11~") + E("[12~") + E("[13~") + E("[14~"), {key(F1), key(F2), key(F3), key(F4)}},
        {"Linux console F1-F5", E("[[A") + E("[[B") + E("[[C") + E("[[D") + E("[[E"),
            {key(F1), key(F2), key(F3), key(F4), key(F5)}},
        {"F5-F8", E("[15~") + E("[17~") + E("[18~") + E("[19~"), {key(F5), key(F6), key(F7), key(F8)}},
        {"F9-F12", E("[20~") + E("[21~") + E("[23~") + E("[24~"), {key(F9), key(F10), key(F11), key(F12)}},
        {"VT220 F13 and F20 as Shift+F3 and Shift+F10", E("[25~") + E("[34~"), {shifted(F3), shifted(F10)}},
        {"VT220 F15 as Shift+F5", E("[28~"), {shifted(F5)}},
    });
}

TEST(KeyDecoder, XtermModifiers) {
    // The modifier number is 1 plus a sum of bits: Shift 1, Alt 2, Ctrl 4, Meta 8. So 5 is Ctrl, 8
    // is 1 + 7 for the first three together, and 9 is Meta, reported as Alt. With a letter at the
    // end the first number is 1 or left out; with ~ it selects the key.
    check_cases({
        {"Ctrl+Left", E("[1;5D"), {ctrl(Left)}},
        {"Shift+Up", E("[1;2A"), {shifted(Up)}},
        {"Alt+Right", E("[1;3C"), {key(Right, false, false, true)}},
        {"Meta counts as Alt", E("[1;9B"), {key(Down, false, false, true)}},
        {"Shift+Alt+Ctrl", E("[1;8B"), {key(Down, true, true, true)}},
        {"Ctrl+Home Ctrl+End", E("[1;5H") + E("[1;5F"), {ctrl(Home), ctrl(End)}},
        {"Ctrl+PageUp", E("[5;5~"), {ctrl(PageUp)}},
        {"Ctrl+Delete", E("[3;5~"), {ctrl(Delete)}},
        {"Shift+F1 Ctrl+F4", E("[1;2P") + E("[1;5S"), {shifted(F1), ctrl(F4)}},
        {"Ctrl+F3 in the CSI R form", E("[1;5R"), {ctrl(F3)}},
        {"Shift+F5", E("[15;2~"), {shifted(F5)}},
        {"Alt+F12", E("[24;3~"), {key(F12, false, false, true)}},
        {"modifiers without the 1", E("[;5D"), {ctrl(Left)}},
        {"SS3 with a modifier digit", E("O2P") + E("O5D"), {shifted(F1), ctrl(Left)}},
    });
}

TEST(KeyDecoder, RxvtForms) {
    // Here the last byte carries the modifier: ^ is Ctrl, $ is Shift, @ is both, and a lower-case
    // arrow letter is Shift after [ but Ctrl after O. The $ ends "[3$", yet in the mode reports
    // further down it is followed by a y that belongs to the sequence.
    check_cases({
        {"Shift arrows", E("[a") + E("[d"), {shifted(Up), shifted(Left)}},
        {"Ctrl arrows", E("Oc") + E("Od"), {ctrl(Right), ctrl(Left)}},
        {"Ctrl+Home Ctrl+End", E("[7^") + E("[8^"), {ctrl(Home), ctrl(End)}},
        {"Ctrl+PageDown", E("[6^"), {ctrl(PageDown)}},
        {"Shift+Delete", E("[3$"), {shifted(Delete)}},
        {"Ctrl+Shift+Insert", E("[2@"), {key(Insert, true, true)}},
        {"Shift+F11", E("[23$"), {shifted(F11)}},
        {"Ctrl+F1", E("[11^"), {ctrl(F1)}},
        {"Alt with a sequence: ESC before it", E("\x1b[A") + E("\x1bOD") + E("\x1b[5~"),
            {key(Up, false, false, true), key(Left, false, false, true), key(PageUp, false, false, true)}},
    });
}

TEST(KeyDecoder, ApplicationKeypad) {
    // For most of these the character is the letter less 0x40: j (0x6a) gives * (0x2a), p (0x70)
    // gives 0 (0x30) and M (0x4d) gives 13. X for = is the exception. The 5 in "O5M" is the Ctrl
    // modifier, which turns Enter into 10.
    check_cases({
        {"Enter", E("OM"), {ch(13)}},
        {"operators", E("Oj") + E("Ok") + E("Ol") + E("Om") + E("On") + E("Oo") + E("OX"),
            {ch('*'), ch('+'), ch(','), ch('-'), ch('.'), ch('/'), ch('=')}},
        {"digits", E("Op") + E("Oq") + E("Ou") + E("Oy"), {ch('0'), ch('1'), ch('5'), ch('9')}},
        {"Ctrl+keypad Enter", E("O5M"), {ch(10)}},
    });
}

// A key's number comes in two forms, 27;modifier;code~ and code;modifier u, and both must end in
// the same key as the plain byte would. A part after a colon adds detail: 49:33 names the shifted
// character as 33, and 5:3 marks a release, which gives no key.
TEST(KeyDecoder, ReportedCharacterKeys) {
    // Ctrl is folded into the code: 97 and 65 both become 1, 50 becomes 0 and 91 becomes 27.
    // Ctrl+1 (49) has no such code and is dropped rather than passed on as a bare 1. The heart,
    // 9829, is dropped because its code page 437 value is 3, which would read as Ctrl+C.
    check_cases({
        {"Shift+Tab", E("[Z"), {shift_tab()}},
        {"Ctrl+Enter, modifyOtherKeys", E("[27;5;13~"), {ch(10)}},
        {"Ctrl+Enter, CSI u", E("[13;5u"), {ch(10)}},
        {"Shift+Enter is Enter", E("[13;2u"), {ch(13)}},
        {"Ctrl+Tab", E("[27;5;9~") + E("[9;5u"), {ctrl_tab(), ctrl_tab()}},
        {"Shift+Tab, CSI u", E("[9;2u"), {shift_tab()}},
        {"Ctrl+letters", E("[97;5u") + E("[27;5;99~") + E("[65;5u"), {ch(1), ch(3), ch(1)}},
        {"Ctrl+2 and Ctrl+[", E("[50;5u") + E("[27;5;91~"), {ch(0), ch(27)}},
        {"Alt+letter", E("[97;3u") + E("[27;3;122~"), {alt(ch('a')), alt(ch('z'))}},
        {"Ctrl+Alt+letter", E("[97;7u"), {alt(ch(1))}},
        {"Shift+letter", E("[97;2u") + E("[65;2u") + E("[27;2;66~"), {ch('A'), ch('A'), ch('B')}},
        {"shifted key reported beside the base key", E("[49:33;2u"), {ch('!')}},
        {"plain letter", E("[113u"), {ch('q')}},
        {"Backspace and Ctrl+Backspace", E("[127u") + E("[127;5u") + E("[27;5;8~"), {ch(8), ch(127), ch(127)}},
        {"Esc", E("[27u"), {ch(27)}},
        {"a character beyond ASCII", E("[233u"), {ch(130)}},
        {"a picture of a control code", E("[9829u"), {}},
        {"Ctrl with a key that has no control character", E("[49;5u") + E("[27;5;46~"), {}},
        {"release of a key", E("[97;5:3u") + E("[1;5:3A"), {}},
        {"repeat of a key", E("[97;1:2u"), {ch('a')}},
    });
}

TEST(KeyDecoder, AltWithAKey) {
    // The characters [ O ] P after ESC may open a sequence, so they count as Alt with a key when
    // the time runs out or, for [ and O, when a control byte comes next. Two ESCs wait too, since
    // ESC ESC [ A is Alt+Up, while ESC ESC q is Alt+Esc and then q.
    check_cases({
        {"Alt+letters", E("a") + E("A"), {alt(ch('a')), alt(ch('A'))}},
        {"Alt+digit, minus, equals", E("1") + E("-") + E("="), {alt(ch('1')), alt(ch('-')), alt(ch('='))}},
        {"Alt+Backspace", E("\x7f"), {alt(ch(8))}},
        {"Alt+Enter", E("\r"), {alt(ch(13))}},
        {"Alt+Esc", E("\x1b"), {alt(ch(27))}},
        {"Alt+Esc, then a letter", E("\x1bq"), {alt(ch(27)), ch('q')}},
        {"Alt with a UTF-8 character", E("é"), {alt(ch(130))}},
        {"Alt+[ alone", E("["), {alt(ch('['))}},
        {"Alt+O alone", E("O"), {alt(ch('O'))}},
        {"Alt+] alone", E("]"), {alt(ch(']'))}},
        {"Alt+P alone", E("P"), {alt(ch('P'))}},
        {"Alt+[ then Enter", E("[\r"), {alt(ch('[')), ch(13)}},
        {"Alt+O then Enter", E("O\r"), {alt(ch('O')), ch(13)}},
        {"ESC ESC [ alone: the second ESC is the Alt", E("\x1b["), {alt(ch(27)), ch('[')}},
        {"lone Esc at the end", std::string("x") + "\x1b", {ch('x'), ch(27)}},
    });
}

TEST(KeyDecoder, Utf8) {
    // The literals must reach the compiler as UTF-8. A broken sequence loses its valid start and
    // no more, so the x after e2 95 survives. The four pictures would otherwise be codes 3, 13, 27
    // and 8 in code page 437 and act as Ctrl+C, Enter, Esc and Backspace.
    check_cases({
        {"e acute", "é", {ch(130)}},
        {"double horizontal", "═", {ch(205)}},
        {"shade", "▒", {ch(177)}},
        {"full block and n tilde", "█ñ", {ch(219), ch(164)}},
        {"no code page 437 glyph: dropped", "a€b", {ch('a'), ch('b')}},
        {"pictures of control codes never act as keys", "♥♪←◘x", {ch('x')}},
        {"the picture of 127 is an ordinary character", "⌂", {ch(127)}},
        {"four-byte character without a glyph", "\xf0\x9f\x98\x80x", {ch('x')}},
        {"lead byte then ASCII: only the lead goes", "\xc3(", {ch('(')}},
        {"stray continuation bytes", "\x80\xbfq", {ch('q')}},
        {"bytes never in UTF-8", "\xff\xfe\xc0\xc1z", {ch('z')}},
        {"overlong slash", "\xc0\xaf/", {ch('/')}},
        {"overlong three-byte", "\xe0\x80\xaf", {}},
        {"surrogate", "\xed\xa0\x80", {}},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", {}},
        {"broken three-byte then a character", "\xe2\x95x═", {ch('x'), ch(205)}},
        {"unfinished at the end", "a\xe2\x95", {ch('a')}},
    });
}

TEST(KeyDecoder, EightBitInput) {
    // With UTF-8 off a high byte gives a key with its own value and waits for nothing: c3 a9 is
    // two keys, 195 and 169, where the other mode makes it the single key 130.
    check_cases(
        {
            {"high bytes are the codes", "\x82\xcd\xff", {ch(130), ch(205), ch(255)}},
            {"UTF-8 bytes are not joined", "\xc3\xa9", {ch(195), ch(169)}},
            {"Alt with a high byte", E("\x82"), {alt(ch(130))}},
        },
        DecoderOptions{127, false});
}

TEST(KeyDecoder, ReportsAndUnknownSequencesAreDroppedWhole) {
    // The z marks the end of each sequence: it goes missing if the decoder reads too far, and
    // stray characters come before it if the decoder stops too soon. The bytes after "[M" are
    // three raw values, so an ESC among them opens nothing. "[12;40R" and "[1;1R" are positions,
    // though "[1;5R" is Ctrl+F3.
    check_cases({
        {"unknown ~ number", E("[99~") + "z", {ch('z')}},
        {"unknown final", E("[1;5X") + "z", {ch('z')}},
        {"intermediate byte", E("[5 q") + "z", {ch('z')}},
        {"parameter after intermediate", E("[1 5A") + "z", {ch('z')}},
        {"keypad 5 without Num Lock", E("[E") + E("OE") + "z", {ch('z')}},
        {"focus in and out", E("[I") + E("[O") + "z", {ch('z')}},
        {"X10 mouse", E("[M !!") + "z", {ch('z')}},
        {"X10 mouse with an ESC and high bytes in it", E("[M\x1b\xff\x80") + "z", {ch('z')}},
        {"SGR mouse", E("[<0;12;5M") + E("[<0;12;5m") + "z", {ch('z')}},
        {"cursor position report", E("[12;40R") + E("[1;1R") + "z", {ch('z')}},
        {"device attributes", E("[?1;2c") + E("[>0;95;0c") + "z", {ch('z')}},
        {"mode report", E("[?2004;1$y") + E("[4;2$y") + "z", {ch('z')}},
        {"kitty flags report", E("[?1u") + "z", {ch('z')}},
        {"too many parameters", E("[1;2;3A") + "z", {ch('z')}},
        {"row other than 1 before the modifier", E("[5;3H") + "z", {ch('z')}},
        {"unknown Linux console key", E("[[Z") + "z", {ch('z')}},
        {"unknown SS3 final", E("Oz") + "z", {ch('z')}},
        {"OSC ended by BEL", E("]11;rgb:0000/0000/0000\x07") + "z", {ch('z')}},
        {"OSC ended by ST", E("]11;rgb:ffff/ffff/ffff\x1b\\") + "z", {ch('z')}},
        {"DCS", E("P1$r0m\x1b\\") + "z", {ch('z')}},
        {"APC", E("_Gi=1;OK\x1b\\") + "z", {ch('z')}},
        {"PM and SOS", E("^pm\x1b\\") + E("Xsos\x07") + "z", {ch('z')}},
        {"bracketed paste keeps the text", E("[200~") + "hi\r" + E("[201~"), {ch('h'), ch('i'), ch(13)}},
    });
}

TEST(KeyDecoder, BrokenSequences) {
    // What breaks a sequence off decides what is left: CAN and SUB are swallowed with it, ESC
    // opens a new one, and another control byte such as Enter still counts as a key. Once
    // parameters have begun, running out of time gives nothing, whereas a bare "[" after ESC
    // becomes Alt+[.
    check_cases({
        {"CAN cancels a CSI", E("[1;\x18") + "a", {ch('a')}},
        {"SUB cancels a CSI", E("[1;\x1a"), {}},
        {"ESC starts over", E("[1;") + E("[A"), {key(Up)}},
        {"another control byte breaks it off and counts", E("[12\r"), {ch(13)}},
        {"ESC inside a string ends it", E("]abc") + E("[B"), {key(Down)}},
        {"CAN inside a string", E("]abc\x18") + "x", {ch('x')}},
        {"unfinished CSI at the end", E("[1;"), {}},
        {"unfinished CSI with digits", E("[1;5"), {}},
        {"unfinished Linux console key", E("[["), {}},
        {"unfinished mouse report", E("[Mab"), {}},
        {"unfinished SS3 with digits", E("O5"), {}},
        {"unfinished OSC", E("]0;title"), {}},
        {"unfinished OSC with an ESC last", E("]0;title\x1b"), {}},
        {"Alt+Esc before an unfinished CSI", E("\x1b[1;"), {}},
    });
}

TEST(KeyDecoder, LoneEscIsDecidedByTheTimer) {
    KeyDecoder decoder;
    decoder.feed("\x1b");
    EXPECT_EQ(decoder.next(false).status, DecodeStatus::NeedMore);
    // The question is put twice because asking must not use up the ESC or change the answer;
    // nothing but the time flag settles it.
    EXPECT_EQ(decoder.next(false).status, DecodeStatus::NeedMore);
    EXPECT_TRUE(decoder.has_pending());
    const DecodeResult result = decoder.next(true);
    ASSERT_EQ(result.status, DecodeStatus::Key);
    EXPECT_EQ(result.key, ch(27));
    EXPECT_EQ(decoder.next(false).status, DecodeStatus::Empty);
    EXPECT_FALSE(decoder.has_pending());
}

TEST(KeyDecoder, LetterAfterTheTimeIsUpIsNotAlt) {
    KeyDecoder decoder;
    decoder.feed("\x1b");
    // Giving Esc here has to consume the byte. If it stayed held, the a fed next would join it and
    // come out as Alt+a.
    EXPECT_EQ(decoder.next(true).key, ch(27));
    decoder.feed("a");
    const DecodeResult result = decoder.next(false);
    ASSERT_EQ(result.status, DecodeStatus::Key);
    EXPECT_EQ(result.key, ch('a'));
}

TEST(KeyDecoder, LetterBeforeTheTimeIsUpIsAlt) {
    KeyDecoder decoder;
    decoder.feed("\x1b");
    EXPECT_EQ(decoder.next(false).status, DecodeStatus::NeedMore);
    decoder.feed("a");
    const DecodeResult result = decoder.next(false);
    ASSERT_EQ(result.status, DecodeStatus::Key);
    EXPECT_EQ(result.key, alt(ch('a')));
}

TEST(KeyDecoder, SlowSequenceWaitsAndTimedOutSequenceLeavesNothing) {
    KeyDecoder decoder;
    decoder.feed(E("[1;"));
    // Each NeedMore has to leave the partial sequence intact, since the 5 and the D that arrive in
    // later feeds complete this same "[1;5D".
    EXPECT_EQ(decoder.next(false).status, DecodeStatus::NeedMore);
    decoder.feed("5");
    EXPECT_EQ(decoder.next(false).status, DecodeStatus::NeedMore);
    decoder.feed("D");
    EXPECT_EQ(decoder.next(false).key, ctrl(Left));

    decoder.feed(E("[1;5"));
    // The answer is Empty and not a key: the digits already received must not come out as if they
    // had been typed.
    EXPECT_EQ(decoder.next(true).status, DecodeStatus::Empty);
    EXPECT_FALSE(decoder.has_pending());
}

TEST(KeyDecoder, ClearForgetsPendingBytes) {
    KeyDecoder decoder;
    decoder.feed(E("[1;5"));
    EXPECT_EQ(decoder.next(false).status, DecodeStatus::NeedMore);
    decoder.clear();
    EXPECT_FALSE(decoder.has_pending());
    // If anything of the old bytes remained, this D would complete "[1;5D" and give Ctrl+Left
    // instead of a letter.
    decoder.feed("D");
    EXPECT_EQ(decoder.next(false).key, ch('D'));
}

TEST(KeyDecoder, OverlongSequencesAreDroppedToTheirEnd) {
    // A parameter of 200 digits fits no built-in integer, so its value can't simply be added up.
    // The A still ends the sequence but must not give Up.
    const std::string long_csi = E("[") + std::string(200, '1') + "A";
    // Both strings are more than twice the 4100 bytes allowed to be held, so when they arrive in
    // pieces the decoder has to let text go and still recognise the end.
    const std::string long_osc = E("]") + std::string(10000, 'x') + "\x07";
    const std::string long_dcs = E("P") + std::string(9000, ';') + "\x1b\\";
    check_cases({
        {"long CSI", long_csi + "q", {ch('q')}},
        {"long OSC", long_osc + "q", {ch('q')}},
        {"long DCS", long_dcs + "q", {ch('q')}},
        {"long CSI broken off by ESC", E("[") + std::string(100, ';') + E("[B"), {key(Down)}},
    });
}

TEST(KeyDecoder, HeldBytesStayBoundedWhileALongStringArrives) {
    KeyDecoder decoder;
    decoder.feed(E("]"));
    std::size_t most = 0;
    for (int i = 0; i < 20000; ++i) {
        // Draining after each byte means the size is measured on what the decoder chooses to keep,
        // not on input still waiting to be read.
        decoder.feed("y");
        EXPECT_EQ(decoder.next(false).status, DecodeStatus::NeedMore);
        most = std::max(most, decoder.pending_size());
    }
    // Since 20000 bytes went in, most of them must be gone, yet each call above answered NeedMore:
    // the decoder drops the text and still remembers that a string is open.
    EXPECT_LE(most, 4100u);
    // The string never ends: after the pause the decoder starts afresh.
    EXPECT_EQ(decoder.next(true).status, DecodeStatus::Empty);
    decoder.feed("k");
    EXPECT_EQ(decoder.next(false).key, ch('k'));
}

TEST(KeyDecoder, LongPasteOfPlainText) {
    std::string text;
    for (int i = 0; i < 50000; ++i) text += static_cast<char>('a' + i % 26);
    // The whole 50012 bytes arrive in one feed. The bound on unfinished sequences must not cut
    // down ordinary keys waiting to be taken, and the two paste markers add none of their own.
    const Keys keys = decode_whole(E("[200~") + text + E("[201~"), {});
    // Has to be fatal, because the loop below indexes keys by positions in text.
    ASSERT_EQ(keys.size(), text.size());
    for (std::size_t i = 0; i < text.size(); ++i) ASSERT_EQ(keys[i], ch(static_cast<std::uint8_t>(text[i])));
}

// Random input, fed in random pieces with the time running out at random moments.
void flood(std::string_view alphabet, DecoderOptions options, unsigned seed, Keys& keys) {
    // The generator's output for a given seed is fixed by the C++ standard, and the code takes
    // remainders instead of using library distributions, so a failing run can be repeated with the
    // same seed.
    std::mt19937 random(seed);
    KeyDecoder decoder(options);
    for (int round = 0; round < 3000; ++round) {
        // Pieces run from 0 to 39 bytes, so an empty feed is tried as well, and sequences are
        // often cut between two rounds.
        std::string piece(random() % 40, ' ');
        for (char& byte : piece) byte = alphabet[random() % alphabet.size()];
        decoder.feed(piece);
        // True in about one round in four. In the others an unfinished sequence carries over into
        // the next piece.
        const bool time_is_up = random() % 4 == 0;
        for (;;) {
            const DecodeResult result = decoder.next(time_is_up);
            if (result.status != DecodeStatus::Key) {
                // Reads as an implication: once the time is up the only way to stop is Empty,
                // while NeedMore is fine as long as it is not.
                ASSERT_TRUE(result.status == DecodeStatus::Empty || !time_is_up);
                break;
            }
            keys.push_back(result.key);
        }
        ASSERT_LE(decoder.pending_size(), 4100u);
    }
}

TEST(KeyDecoder, GarbageNeverInventsCharacters) {
    // No sequence made of these bytes can name a character by its number, and the check below
    // rests on that. With a u added, ESC [ 3 3 u would properly give !, which is not in the list.
    // Repeated bytes simply turn up more often.
    const std::string alphabet = "\x1b\x1b\x1b[[[]]123;;~~<MAP\\\x07\x18";
    Keys keys;
    flood(alphabet, {}, 1, keys);
    ASSERT_FALSE(keys.empty());
    for (const Key& k : keys) {
        // Control codes and codes from 127 up are left out, so the check covers printable ASCII
        // alone.
        if (k.name == KeyName::Character && k.code >= 32 && k.code < 127) {
            EXPECT_NE(alphabet.find(static_cast<char>(k.code)), std::string::npos) << int(k.code);
        }
    }
}

TEST(KeyDecoder, GarbageOfEveryByteStaysBounded) {
    std::string every_byte;
    for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
    // Weighted towards the bytes that open and carry sequences.
    const std::string alphabet = every_byte + std::string(40, '\x1b') + std::string(20, '[') + "O]P;;;1234567~u";
    for (const bool utf8 : {true, false}) {
        Keys keys;
        // The two modes get different seeds and so different input. The checks on size and on the
        // final status are inside flood.
        flood(alphabet, DecoderOptions{127, utf8}, utf8 ? 7u : 8u, keys);
        EXPECT_FALSE(keys.empty());
    }
}

TEST(KeyDecoder, SplittingNeverChangesTheKeys) {
    std::string every_byte;
    for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
    const std::string alphabet = every_byte + std::string(30, '\x1b') + "[[[[OOO;;;;1111255~~~uu\\";
    std::mt19937 random(3);
    for (int round = 0; round < 300; ++round) {
        // At most 29 bytes, short enough to try each split of all 300 inputs in both modes.
        std::string bytes(random() % 30, ' ');
        for (char& byte : bytes) byte = alphabet[random() % alphabet.size()];
        for (const bool utf8 : {true, false}) {
            const DecoderOptions options{127, utf8};
            // No expected keys can be written down for random bytes, so the result of one feed
            // serves as the reference. This shows that the routes agree, not that the keys are
            // right; the tables above cover that.
            const Keys whole = decode_whole(bytes, options);
            ASSERT_EQ(decode_bytewise(bytes, options), whole);
            for (std::size_t at = 1; at < bytes.size(); ++at) ASSERT_EQ(decode_split(bytes, at, options), whole);
        }
    }
}

}  // namespace
}  // namespace terminal
