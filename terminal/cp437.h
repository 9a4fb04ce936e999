// Code page 437: the glyph of every character code, and the way back from Unicode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace terminal {

// How glyphs travel to and from the terminal.
enum class GlyphEncoding : std::uint8_t {
    Utf8,   // each code as the UTF-8 of its code page 437 glyph
    Cp437,  // the code page's own bytes, for terminals that speak it
    Ascii,  // 8-bit terminals of another character set: plain look-alikes, "?" for the rest
};

// The Unicode character of a code's glyph; codes 1-31 and 127 are their pictures
// (for example 1 is U+263A), 0 is a blank.
char32_t cp437_to_unicode(std::uint8_t code);

// The code whose glyph is this character, if there is one.
std::optional<std::uint8_t> unicode_to_cp437(char32_t character);
// The code a character typed or pasted as Unicode gives: that of its glyph, except that the
// pictures of codes 1-31 (a note for 13, a heart for 3, an arrow for 27) give nothing, so
// that a glyph never acts as Enter, the interrupt key or Esc.
std::optional<std::uint8_t> typed_glyph_code(char32_t character);

// Appends the UTF-8 bytes of a Unicode character.
void append_utf8(std::string& out, char32_t character);

// Appends the bytes that show the glyph of `code` in the given encoding. Never appends a
// byte that a terminal would take as a control function: in the code page's own bytes, codes
// 128-159 are the 8-bit controls to most terminals and go as their look-alikes, unless
// `raw_c1_glyphs` says that the terminal shows them as the code page's glyphs.
void append_glyph(std::string& out, std::uint8_t code, GlyphEncoding encoding, bool raw_c1_glyphs = false);
// The same bytes (at most three) into `out`; returns how many.
std::size_t glyph_bytes(std::uint8_t code, GlyphEncoding encoding, bool raw_c1_glyphs, char (&out)[3]);

}  // namespace terminal
