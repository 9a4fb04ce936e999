// Bytes as a failure message can show them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "terminal/cp437.h"

namespace testing_support {

// Printable ASCII as it is; control bytes, code page 437 and UTF-8 bytes as \xNN escapes.
inline std::string readable(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte < 127) {
            out += c;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        }
    }
    return out;
}

// What a terminal shows for code page 437 text: the UTF-8 of every code's glyph.
inline std::string seen(std::string_view cp437) {
    std::string out;
    for (char c : cp437) terminal::append_utf8(out, terminal::cp437_to_unicode(static_cast<std::uint8_t>(c)));
    return out;
}

// A stream's output (code page 437, lines ended by CR LF) as a failure message shows it: one
// line per line, the code page's glyphs, other control bytes as \xNN escapes, and no line over
// 200 characters.
inline std::string readable_lines(std::string_view output) {
    constexpr std::size_t kLongest = 200;
    std::string out;
    std::size_t length = 0;
    for (std::size_t i = 0; i < output.size(); ++i) {
        const auto byte = static_cast<unsigned char>(output[i]);
        if (byte == '\n' || (byte == '\r' && i + 1 < output.size() && output[i + 1] == '\n')) {
            if (byte == '\n') {
                out += '\n';
                length = 0;
            }
            continue;
        }
        if (length == kLongest) out += "\u2026";
        if (length++ >= kLongest) continue;
        out += byte < 32 || byte == 127 ? readable(output.substr(i, 1)) : seen(output.substr(i, 1));
    }
    return out;
}

}  // namespace testing_support
