// The code page 437 glyph table: UTF-8, the code page's own bytes or ASCII look-alikes for
// every code, and the way back from Unicode for typed characters.
#include "terminal/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace terminal {

namespace {

// The glyph of every code. Codes 1-31 and 127 are the pictures the PC shows for them;
// 0 shows as a blank, so it gets the space.
constexpr std::array<char32_t, 256> kGlyphs = {
    // 0x00
    U'\u0020', U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    // 0x10
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    // 0x20
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    // 0x30
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    // 0x40
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    // 0x50
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    // 0x60
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    // 0x70
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'\u2302',
    // 0x80
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    // 0x90
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    // 0xA0
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // 0xB0
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    // 0xC0
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    // 0xD0
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // 0xE0
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    // 0xF0
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

// A plain ASCII stand-in for every code, for terminals that can show nothing else. Lines
// become - = | and +, shades and blocks #, accented letters their base letter.
constexpr std::array<char, 256> kLookAlikes = [] {
    std::array<char, 256> table{};
    for (int code = 0; code < 256; ++code) {
        table[static_cast<std::size_t>(code)] = (code >= 32 && code < 127) ? static_cast<char>(code) : '?';
    }
    auto set = [&table](int first, const char* chars) {
        for (int i = 0; chars[i] != '\0'; ++i) table[static_cast<std::size_t>(first + i)] = chars[i];
    };
    set(0x00, " oo*****#o#????*");
    set(0x10, "><|!PS-|^v><L-^v");
    set(0x7F, "^");
    set(0x80, "CueaaaaceeeiiiAA");
    set(0x90, "E??ooouuyOUcLYPf");
    set(0xA0, "aiounNao?--?\?!<>");
    set(0xB0, "###|++++++|+++++");
    set(0xC0, "++++-++++++++=++");
    set(0xD0, "+++++++++++#####");
    set(0xE0, "aB??????????????");
    set(0xE6, "u");
    set(0xF0, "=?><||/~o..vn2# ");
    return table;
}();

// Other spellings of a few glyphs that keyboards and input methods produce.
constexpr std::pair<char32_t, std::uint8_t> kAliases[] = {
    {U'\u03B2', 0xE1},  // Greek beta: the PC's sharp s doubles as beta
    {U'\u03BC', 0xE6},  // Greek mu, beside the micro sign
    {U'\u2126', 0xEA},  // ohm sign
    {U'\u2211', 0xE4},  // n-ary summation
    {U'\u2208', 0xEE},  // element of
    {U'\u03D5', 0xED},  // phi symbol
};

// The UTF-8 bytes of a character, at most four, into `out`; returns how many.
std::size_t utf8_bytes(char32_t c, char (&out)[4]) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

using Entry = std::pair<char32_t, std::uint8_t>;
constexpr std::size_t kReverseSize = 255 + std::size(kAliases);

// Sorted by character for a binary search. Code 0 is left out: its blank is the space's.
constexpr std::array<Entry, kReverseSize> kReverse = [] {
    std::array<Entry, kReverseSize> table{};
    std::size_t n = 0;
    for (int code = 1; code < 256; ++code) {
        table[n++] = {kGlyphs[static_cast<std::size_t>(code)], static_cast<std::uint8_t>(code)};
    }
    for (const Entry& alias : kAliases) table[n++] = alias;
    std::sort(table.begin(), table.end());
    return table;
}();


}  // namespace

void append_utf8(std::string& out, char32_t c) {
    char bytes[4];
    out.append(bytes, utf8_bytes(c, bytes));
}

char32_t cp437_to_unicode(std::uint8_t code) { return kGlyphs[code]; }

std::optional<std::uint8_t> unicode_to_cp437(char32_t character) {
    auto it = std::lower_bound(kReverse.begin(), kReverse.end(), character,
                               [](const Entry& entry, char32_t c) { return entry.first < c; });
    if (it == kReverse.end() || it->first != character) return std::nullopt;
    return it->second;
}

std::optional<std::uint8_t> typed_glyph_code(char32_t character) {
    const auto code = unicode_to_cp437(character);
    if (!code || *code < 32) return std::nullopt;
    return code;
}

std::size_t glyph_bytes(std::uint8_t code, GlyphEncoding encoding, bool raw_c1_glyphs, char (&out)[3]) {
    switch (encoding) {
    case GlyphEncoding::Utf8: {
        // Every glyph lies in the Basic Multilingual Plane: three bytes at most.
        char bytes[4];
        const std::size_t size = utf8_bytes(kGlyphs[code], bytes);
        std::copy_n(bytes, size, out);
        return size;
    }
    case GlyphEncoding::Cp437:
        // A terminal of this code page still reads 0-31 and 127 as control functions, and one
        // that honours 8-bit controls reads 128-159 so too (0x9B would begin a CSI sequence).
        out[0] = code < 32 || code == 127 || (code >= 128 && code < 160 && !raw_c1_glyphs) ? kLookAlikes[code] : static_cast<char>(code);
        return 1;
    case GlyphEncoding::Ascii:
        out[0] = kLookAlikes[code];
        return 1;
    }
    return 0;
}

void append_glyph(std::string& out, std::uint8_t code, GlyphEncoding encoding, bool raw_c1_glyphs) {
    char bytes[3] = {};
    out.append(bytes, glyph_bytes(code, encoding, raw_c1_glyphs, bytes));
}

}  // namespace terminal
