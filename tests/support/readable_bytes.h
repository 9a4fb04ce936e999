// Bytes as a failure message can show them.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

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

}  // namespace testing_support
