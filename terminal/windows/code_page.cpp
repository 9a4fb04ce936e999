// A Windows code page's high bytes in code page 437.
#include "terminal/windows/code_page.h"

#include <windows.h>

#include "terminal/cp437.h"

namespace terminal::windows {

std::array<std::uint8_t, 128> high_bytes_of_code_page(unsigned code_page) {
    std::array<std::uint8_t, 128> codes{};
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const char byte = static_cast<char>(128 + i);
        wchar_t character = 0;
        if (::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, &byte, 1, &character, 1) != 1) continue;
        const auto code = unicode_to_cp437(static_cast<char32_t>(character));
        if (code && *code >= 128) codes[i] = *code;
    }
    return codes;
}

std::array<std::uint8_t, 128> high_bytes_of_console() {
    const UINT console = ::GetConsoleCP();
    return high_bytes_of_code_page(console != 0 ? console : ::GetACP());
}

}  // namespace terminal::windows
