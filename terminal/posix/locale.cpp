// The locale's character set on a POSIX system: the C library's.
#include <clocale>
#include <cwchar>
#include <langinfo.h>

#include "terminal/cp437.h"
#include "terminal/locale.h"

namespace terminal {

std::string locale_codeset() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    return codeset ? codeset : "";
}

// On a Latin-1 terminal é arrives as 0xE9 and is the code page's é, 130. A byte whose
// character the code page lacks gives 0 and is dropped, and so does one whose glyph sits
// among the codes below 128 (¶ and § are pictures of control codes there, which would act as
// Ctrl+T and Ctrl+U).
std::array<std::uint8_t, 128> high_bytes_of_locale() {
    std::array<std::uint8_t, 128> codes{};
#ifdef __STDC_ISO_10646__  // wide characters are Unicode
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::wint_t character = std::btowc(static_cast<int>(128 + i));
        if (character == WEOF) continue;
        const auto code = unicode_to_cp437(static_cast<char32_t>(character));
        if (code && *code >= 128) codes[i] = *code;
    }
#endif
    return codes;
}

}  // namespace terminal
