// The glyph table, code by code: every code its own printable glyph, and no encoding sends a
// byte that a terminal would act on.
#include "terminal/cp437.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

using terminal::append_glyph;
using terminal::cp437_to_unicode;
using terminal::GlyphEncoding;
using terminal::unicode_to_cp437;

// Decodes one UTF-8 character that must fill `bytes` exactly; U+FFFD for anything malformed.
char32_t decode_single_utf8(const std::string& bytes) {
    // char may be signed, which would make a lead such as 0xE2 negative and upset the comparisons
    // and shifts below, so each byte is read as unsigned.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.empty()) return U'\uFFFD';
    unsigned char lead = byte(0);
    // The lead byte's top bits give the length: 0xC3 >> 5 is 0x6, so two bytes; 0xE2 >> 4 is 0xE,
    // so three. A stray continuation byte such as 0x94 matches no pattern and gets 0.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // Rejects truncated characters as well as trailing bytes, and keeps the loop below inside the
    // string.
    if (length == 0 || length != bytes.size()) return U'\uFFFD';
    if (length == 1) return lead;
    // The mask drops the length marker from the lead. For ╔, sent as E2 95 94, it is 0x0F and
    // leaves 2; the loop then makes 0x95 and finally 0x2554.
    char32_t c = lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return U'\uFFFD';
        c = (c << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms are not UTF-8.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // The table is indexed by length. C1 81 would give 0x41, which is below the 0x80 that two
    // bytes must reach, so it is refused.
    return c < kSmallest[length] ? U'\uFFFD' : c;
}

// Covers the controls below the space, DEL and the C1 range. U+00A0, the glyph of code 0xFF, lies
// just past the end and counts as printable.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Pins glyphs to fixed codes. The uniqueness and round-trip tests would still pass if two glyphs
// were swapped in both directions of the conversion.
TEST(Cp437, GlyphsOfTheBoxDrawingAndPictureCodes) {
    struct Case {
        std::uint8_t code;
        char32_t glyph;
    };
    const Case cases[] = {
        {0xC9, U'╔'}, {0xCD, U'═'}, {0xBB, U'╗'}, {0xBA, U'║'}, {0xC8, U'╚'}, {0xBC, U'╝'},
        {0xB1, U'▒'}, {0xDB, U'█'}, {0xB0, U'░'}, {0xB2, U'▓'}, {0xC4, U'─'}, {0xB3, U'│'},
        {0xDA, U'┌'}, {0xD9, U'┘'}, {0xC5, U'┼'}, {0xDC, U'▄'}, {0xDF, U'▀'}, {0xFE, U'■'},
        {0x01, U'☺'}, {0x02, U'☻'}, {0x03, U'♥'}, {0x0F, U'☼'}, {0x10, U'►'}, {0x13, U'‼'},
        {0x14, U'¶'}, {0x15, U'§'}, {0x18, U'↑'}, {0x1A, U'→'}, {0x1F, U'▼'}, {0x7F, U'⌂'},
        {0x80, U'Ç'}, {0x82, U'é'}, {0x9E, U'₧'}, {0xA8, U'¿'}, {0xE0, U'α'}, {0xE1, U'ß'},
        {0xE6, U'µ'}, {0xF8, U'°'}, {0xFB, U'√'}, {0xFD, U'²'}, {0xFF, U'\u00A0'},
        {'A', U'A'}, {'~', U'~'}, {' ', U' '},
    };
    for (const Case& c : cases) {
        // The cast to int makes the message print a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(cp437_to_unicode(c.code), c.glyph) << "code " << int(c.code);
    }
}

TEST(Cp437, NulShowsAsABlank) { EXPECT_EQ(cp437_to_unicode(0), U' '); }

TEST(Cp437, EveryCodeOtherThanNulHasItsOwnPrintableGlyph) {
    std::set<char32_t> seen;
    // Starts at 1 because code 0 shares the space's blank and would make code 32 look like a
    // repeat.
    for (int code = 1; code < 256; ++code) {
        char32_t glyph = cp437_to_unicode(static_cast<std::uint8_t>(code));
        EXPECT_FALSE(is_control(glyph)) << "code " << code;
        EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " repeats a glyph";
    }
}

// The space's glyph goes back to the space, not to NUL, whose blank it shares.
TEST(Cp437, UnicodeLeadsBackToTheCode) {
    for (int code = 1; code < 256; ++code) {
        auto back = unicode_to_cp437(cp437_to_unicode(static_cast<std::uint8_t>(code)));
        // Must be an ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(back.has_value()) << "code " << code;
        EXPECT_EQ(*back, code);
    }
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(0)), std::optional<std::uint8_t>(' '));
}

TEST(Cp437, OtherSpellingsAndCharactersWithoutACode) {
    // Greek β and μ are different characters from the table's ß and µ, yet they lead to the same
    // codes.
    EXPECT_EQ(unicode_to_cp437(U'β'), std::optional<std::uint8_t>(0xE1));
    EXPECT_EQ(unicode_to_cp437(U'μ'), std::optional<std::uint8_t>(0xE6));
    EXPECT_EQ(unicode_to_cp437(U'€'), std::nullopt);
    EXPECT_EQ(unicode_to_cp437(U'ŝ'), std::nullopt);
    // A C1 control must not be taken for code 0x85 just because the numbers match.
    EXPECT_EQ(unicode_to_cp437(U'\u0085'), std::nullopt);
    EXPECT_EQ(unicode_to_cp437(U'\U0001F600'), std::nullopt);
}

TEST(Cp437, Utf8CarriesTheGlyphAndNoControl) {
    for (int code = 0; code < 256; ++code) {
        std::string bytes;
        append_glyph(bytes, static_cast<std::uint8_t>(code), GlyphEncoding::Utf8);
        char32_t decoded = decode_single_utf8(bytes);
        // Also catches malformed output: that decodes to U+FFFD, which the control check below
        // would let through.
        EXPECT_EQ(decoded, cp437_to_unicode(static_cast<std::uint8_t>(code))) << "code " << code;
        EXPECT_FALSE(is_control(decoded)) << "code " << code;
    }
}

// Codes 128-159 are the 8-bit controls to a terminal that honours them (0x9B is CSI, 0x9D
// OSC): they go as themselves only to a terminal known to show them as glyphs, and elsewhere
// as the look-alikes the ASCII terminals get.
TEST(Cp437, Cp437SendsTheCodeItselfExceptWhereATerminalSeesAControl) {
    for (bool raw_c1 : {false, true}) {
        for (int code = 0; code < 256; ++code) {
            SCOPED_TRACE("code " + std::to_string(code) + (raw_c1 ? ", 128-159 shown as glyphs" : ""));
            std::string bytes;
            append_glyph(bytes, static_cast<std::uint8_t>(code), GlyphEncoding::Cp437, raw_c1);
            ASSERT_EQ(bytes.size(), 1u);
            auto byte = static_cast<unsigned char>(bytes[0]);
            const bool control = code < 32 || code == 127 || (code >= 128 && code < 160 && !raw_c1);
            if (control) {
                std::string look_alike;
                append_glyph(look_alike, static_cast<std::uint8_t>(code), GlyphEncoding::Ascii);
                EXPECT_EQ(bytes, look_alike);
                EXPECT_GE(byte, 32);
                EXPECT_LT(byte, 127);
            } else {
                EXPECT_EQ(byte, code);
            }
        }
    }
    std::string blank;
    append_glyph(blank, 0, GlyphEncoding::Cp437);
    EXPECT_EQ(blank, " ");
}

TEST(Cp437, AsciiIsPrintableAsciiOnly) {
    for (int code = 0; code < 256; ++code) {
        std::string bytes;
        append_glyph(bytes, static_cast<std::uint8_t>(code), GlyphEncoding::Ascii);
        ASSERT_EQ(bytes.size(), 1u) << "code " << code;
        auto byte = static_cast<unsigned char>(bytes[0]);
        EXPECT_GE(byte, 32) << "code " << code;
        EXPECT_LT(byte, 127) << "code " << code;
        // Codes that are already printable ASCII must go out unchanged, not as some look-alike.
        if (code >= 32 && code < 127) {
            EXPECT_EQ(byte, code);
        }
    }
}

TEST(Cp437, AsciiLookAlikesKeepBoxesAndLettersReadable) {
    struct Case {
        std::uint8_t code;
        char shown;
    };
    const Case cases[] = {
        {0xC9, '+'}, {0xBB, '+'}, {0xC8, '+'}, {0xBC, '+'}, {0xC5, '+'}, {0xCD, '='},
        {0xBA, '|'}, {0xB3, '|'}, {0xC4, '-'}, {0xB1, '#'}, {0xDB, '#'}, {0xDC, '#'},
        {0xFE, '#'}, {0x82, 'e'}, {0x80, 'C'}, {0xA4, 'n'}, {0x00, ' '}, {0xFF, ' '},
        {0x1A, '>'}, {0x1B, '<'}, {0x18, '^'}, {0x19, 'v'}, {0xE3, '?'},
    };
    for (const Case& c : cases) {
        std::string bytes;
        append_glyph(bytes, c.code, GlyphEncoding::Ascii);
        // Compares the whole string, so an extra byte after the right look-alike fails as well.
        EXPECT_EQ(bytes, std::string(1, c.shown)) << "code " << int(c.code);
    }
}

}  // namespace
