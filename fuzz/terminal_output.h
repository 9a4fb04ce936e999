// What the program may ever send to a terminal: the glyphs of its screen, the few control
// sequences of its own renderer (CSI forms and the line movements), and carriage return, line
// feed, backspace and the bell.
// Anything else in its output would be a byte of input that got through as a control function
// (a title change, a report request, a string the terminal would act on): the check below
// names the first such thing.
//
// Shared by the fuzz targets and by the tests that run the real program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/cp437.h"

namespace output_check {

// The final bytes of the control sequences a screen renderer needs: cursor movement, erasing,
// the scroll region, modes, colors, the cursor style and the repeat of the glyph just written.
// None of them makes a terminal answer, store or run anything.
inline constexpr std::string_view kRendererFinals = "@ABCDEFGHJKLMPSTXbdfhlmqr";

inline bool is_parameter_byte(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
inline bool is_intermediate_byte(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
inline bool is_final_byte(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

inline std::string describe_at(std::string_view bytes, std::size_t at, const std::string& what) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string shown;
    for (std::size_t i = at; i < bytes.size() && i < at + 16; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x20 && b < 0x7F) {
            shown += static_cast<char>(b);
        } else {
            shown += "\\x";
            shown += hex[b >> 4];
            shown += hex[b & 15];
        }
    }
    return what + " at byte " + std::to_string(at) + ": \"" + shown + "\"";
}

// The two-byte escapes of line movement (index, next line, reverse index), which scroll the
// screen as a line feed does.
inline constexpr std::string_view kLineMovements = "DEM";

// Checks one control sequence that starts at `at` (the ESC). Returns its length, or 0 when it
// is not one of the renderer's forms.
inline std::size_t renderer_sequence_length(std::string_view bytes, std::size_t at) {
    std::size_t i = at + 1;
    if (i < bytes.size() && kLineMovements.find(bytes[i]) != std::string_view::npos) return 2;
    if (i >= bytes.size() || bytes[i] != '[') return 0;
    ++i;
    const std::size_t parameters_start = i;
    while (i < bytes.size() && is_parameter_byte(static_cast<unsigned char>(bytes[i]))) ++i;
    const std::string_view parameters = bytes.substr(parameters_start, i - parameters_start);
    const std::size_t intermediates_start = i;
    while (i < bytes.size() && is_intermediate_byte(static_cast<unsigned char>(bytes[i]))) ++i;
    const std::string_view intermediates = bytes.substr(intermediates_start, i - intermediates_start);
    if (i >= bytes.size() || !is_final_byte(static_cast<unsigned char>(bytes[i]))) return 0;
    const char final_byte = bytes[i];
    if (kRendererFinals.find(final_byte) == std::string_view::npos) return 0;
    // Digits and separators only, except the private marker of the mode switches.
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        const char c = parameters[k];
        const bool digit_or_separator = (c >= '0' && c <= '9') || c == ';';
        const bool private_mode = c == '?' && k == 0 && (final_byte == 'h' || final_byte == 'l');
        if (!digit_or_separator && !private_mode) return 0;
    }
    // The one intermediate byte in use: the space of the cursor style.
    if (!intermediates.empty() && !(intermediates == " " && final_byte == 'q')) return 0;
    return i + 1 - at;
}

// The length of the UTF-8 character at `at` when it is a code page 437 glyph, else 0.
inline std::size_t glyph_length(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t length = 0;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > bytes.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(bytes[at + k]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms and the C1 controls are never glyphs.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || (c >= 0x80 && c <= 0x9F)) return 0;
    if (!terminal::unicode_to_cp437(c)) return 0;
    return length;
}

// Empty when every byte is a glyph in `encoding`, a renderer sequence or one of CR, LF, BS,
// BEL; otherwise what the first foreign thing is and where. In the code page's own bytes,
// 128-159 are glyphs only on a terminal known to show them so (`raw_c1_glyphs`); to every
// other they are the 8-bit controls (0x9B a CSI, 0x9D an OSC).
inline std::string first_foreign_output(std::string_view bytes,
                                        terminal::GlyphEncoding encoding = terminal::GlyphEncoding::Utf8,
                                        bool raw_c1_glyphs = false) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == 0x1B) {
            const std::size_t length = renderer_sequence_length(bytes, i);
            if (length == 0) return describe_at(bytes, i, "an escape sequence the renderer never sends");
            i += length;
            continue;
        }
        if (b == '\r' || b == '\n' || b == '\b' || b == '\a' || (b >= 0x20 && b < 0x7F)) {
            ++i;
            continue;
        }
        if (b < 0x20 || b == 0x7F) return describe_at(bytes, i, "a control character");
        switch (encoding) {
            case terminal::GlyphEncoding::Utf8: {
                const std::size_t length = glyph_length(bytes, i);
                if (length == 0) return describe_at(bytes, i, "a byte that is no code page 437 glyph in UTF-8");
                i += length;
                continue;
            }
            case terminal::GlyphEncoding::Cp437:
                if (b < 0xA0 && !raw_c1_glyphs) return describe_at(bytes, i, "an 8-bit control byte");
                ++i;  // the code page's own byte
                continue;
            case terminal::GlyphEncoding::Ascii:
                return describe_at(bytes, i, "a byte outside ASCII");
        }
    }
    return {};
}

// Standard output that is not a terminal carries texts alone: the program's texts are printable
// code page 437 bytes (32-255) with CR LF line ends. Empty when that holds.
inline std::string first_foreign_text(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x20 && b != 0x7F) continue;
        if (b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            ++i;
            continue;
        }
        return describe_at(bytes, i, "a byte that is no part of a text or a line end");
    }
    return {};
}

}  // namespace output_check
