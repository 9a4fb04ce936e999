// The environment read into the terminal's settings.
#include "terminal/settings.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <langinfo.h>
#include <string>
#include <string_view>

#include "terminal/cp437.h"

namespace terminal {

namespace {

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

}  // namespace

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
    const char* term = std::getenv("TERM");
    const std::string term_name = term ? term : "";
    // The same decisions as after asking the terminal, from its names alone: the one place
    // that chooses the colors and the blinking.
    const Capabilities named = decide_capabilities(ProbeAnswers{}, TerminalEnvironment::from_process());
    settings.renderer.colors = named.colors;
    settings.software_blink = named.software_blink;
    settings.renderer.direct_colors_apart = named.direct_colors_apart;

    // Terminals known to repeat a glyph with REP (CSI n b). xterm keeps only characters up to
    // U+00FF to repeat (so its source says, and some versions still in use do so); the others
    // that call themselves xterm (VTE, Konsole) repeat at least those. VTE, kitty and st repeat
    // any character. tmux does not pass REP on, whatever TERM it is given; rxvt-unicode and the
    // Linux console do not know it.
    auto term_starts = [&term_name](std::string_view prefix) { return term_name.rfind(prefix, 0) == 0; };
    auto is_set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    if (is_set("TMUX")) {
        settings.renderer.repeat = Repetition::None;
    } else if (is_set("VTE_VERSION") || term_starts("vte") || term_starts("xterm-kitty") ||
               term_starts("kitty") || term_starts("st-") || term_name == "st" || term_starts("stterm")) {
        settings.renderer.repeat = Repetition::AnyGlyph;
    } else if (term_starts("xterm")) {
        settings.renderer.repeat = Repetition::Latin1;
    }

    std::setlocale(LC_CTYPE, "");
    const char* codeset_raw = nl_langinfo(CODESET);
    const std::string codeset = upper(codeset_raw ? codeset_raw : "");
    if (term_name.rfind("syncterm", 0) == 0 || codeset == "IBM437" || codeset == "CP437" || codeset == "IBM-437") {
        settings.renderer.encoding = GlyphEncoding::Cp437;
        settings.renderer.raw_c1_glyphs = term_name.rfind("syncterm", 0) == 0;
    } else if (codeset == "UTF-8" || codeset == "UTF8" || codeset == "ANSI_X3.4-1968" || codeset.empty()) {
        // Today's terminals speak UTF-8 even where the locale is left at C.
        settings.renderer.encoding = GlyphEncoding::Utf8;
    } else {
        settings.renderer.encoding = GlyphEncoding::Ascii;
    }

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
    renderer.colors = learned.colors;
    software_blink = learned.software_blink;
    renderer.cursor_style = learned.cursor_style;
    renderer.synchronized_output = learned.synchronized_output || !learned.synchronized_output_known;
    if (learned.repeat) renderer.repeat = *learned.repeat;
    renderer.direct_colors_apart = learned.direct_colors_apart;
    if (learned.cp437) {
        // A bulletin-board terminal, whatever TERM and the locale say: the code page's own
        // bytes, 128-159 shown as glyphs.
        renderer.encoding = GlyphEncoding::Cp437;
        renderer.raw_c1_glyphs = true;
    }
}

}  // namespace terminal
