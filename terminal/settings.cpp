// The environment read into the terminal's settings.
#include "terminal/settings.h"

#include <cerrno>
#include <cstdlib>
#include <cwchar>

#include "terminal/cp437.h"

namespace terminal {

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

TerminalSettings TerminalSettings::from_environment() {
    TerminalSettings settings;
    // The same decisions as after asking the terminal, from its names alone.
    settings.learn(decide_capabilities(ProbeAnswers{}, TerminalEnvironment::from_process()));
    if (const char* delay = std::getenv("ESCDELAY")) {
        char* end = nullptr;
        errno = 0;
        const long ms = std::strtol(delay, &end, 10);
        if (errno == 0 && end != delay && *end == '\0' && ms >= 0 && ms <= 10000)
            settings.escape_delay = std::chrono::milliseconds(ms);
    }
    return settings;
}

void TerminalSettings::learn(const Capabilities& learned) {
    renderer = learned.renderer;
    software_blink = learned.software_blink;
}

}  // namespace terminal
