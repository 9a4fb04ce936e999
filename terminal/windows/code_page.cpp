// A Windows code page's high bytes in code page 437.
#include "terminal/windows/code_page.h"

#include <windows.h>

#include "terminal/cp437.h"
#include "terminal/locale.h"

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

}  // namespace terminal::windows

namespace terminal {

namespace {

// The code page text is read and written in: the console's, or the system's own without one.
UINT code_page_in_use() {
    const UINT console = ::GetConsoleOutputCP();
    return console != 0 ? console : ::GetACP();
}

}  // namespace

// The C library's wide characters are not Unicode here (mingw defines no __STDC_ISO_10646__),
// so the code page answers for the locale.
std::string locale_codeset() {
    const UINT code_page = code_page_in_use();
    if (code_page == CP_UTF8) return "UTF-8";
    return "CP" + std::to_string(code_page);
}

std::array<std::uint8_t, 128> high_bytes_of_locale() { return windows::high_bytes_of_code_page(code_page_in_use()); }

}  // namespace terminal
