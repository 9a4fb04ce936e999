// The terminals this program knows, one row each, and how a terminal is recognised.
//
// To add a terminal: give it a TerminalKind, a row below (in the enum's order) that says
// where its facts come from, and a way to know it, best by its answers (XTVERSION, DA2), or
// by a name in the environment that no other terminal sets. A trait whose absence corrupts
// the screen (REP, erase in the current background) belongs only in a row a terminal gets by
// such a sure sign; the Unknown row is what every other terminal gets.
#include "terminal/terminal_kinds.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <utility>

#include "terminal/locale.h"

namespace terminal {
namespace {

using enum TerminalKind;
constexpr BestColors kDirect = BestColors::Direct, k256 = BestColors::Cube256, kPc16 = BestColors::Pc16,
                     kAnswers = BestColors::AsAnswered;
constexpr Repetition kNoRep = Repetition::None, kLatin1 = Repetition::Latin1, kAnyGlyph = Repetition::AnyGlyph;
constexpr Blink kBlinks = Blink::Blinks, kBrightBg = Blink::BrightBackground, kSteady = Blink::Steady;
constexpr Brackets kAsked = Brackets::AsAnswered, kNever = Brackets::Never;
constexpr CursorShapes kDecscusr = CursorShapes::Decscusr, kLinuxCursor = CursorShapes::Linux;
constexpr Queries kAll{true, true, true};
constexpr Queries kNoDcs{true, false, true};       // DCS strings show as text
constexpr Queries kControl{true, false, false};    // strings reach the terminal outside
constexpr Queries kNone{false, false, false};

// One row per kind; the columns are KindTraits' fields in order (terminal_kinds.h says what
// each means), the row's source under it.
// clang-format off
constexpr std::array kKinds = std::to_array<KindTraits>({
//   kind          name             colors    apart  REP        bce    blink      bold   cp437  utf8   sync    cursor        queries
    {Unknown,      "unknown",       kAnswers, false, kNoRep,    false, kBlinks,   false, false, true,  kAsked, kDecscusr,    kAll,
     "none: the plainest bytes, right on every terminal"},
    {Xterm,        "xterm",         kDirect,  false, kLatin1,   true,  kBlinks,   false, false, true,  kAsked, kDecscusr,    kAll,
     "measured: xterm 379; its REP keeps characters up to U+00FF only (its control sequences' documentation)"},
    {Vte,          "VTE",           kDirect,  false, kAnyGlyph, true,  kBlinks,   false, false, true,  kAsked, kDecscusr,    kAll,
     "measured: sakura 3.8.6, lxterminal 0.4.0, xfce4-terminal, gnome-terminal, tilix (VTE 0.70)"},
    {Konsole,      "konsole",       kDirect,  false, kLatin1,   true,  kBlinks,   false, false, true,  kAsked, kDecscusr,    kAll,
     "measured: konsole 22.12.3"},
    {Kitty,        "kitty",         kDirect,  false, kAnyGlyph, true,  kSteady,   false, false, true,  kAsked, kDecscusr,    kAll,
     "measured: kitty 0.26.5"},
    {Foot,         "foot",          kDirect,  false, kNoRep,    true,  kBlinks,   false, false, true,  kAsked, kDecscusr,    kAll,
     "documentation: foot's terminfo entry (bce, 24-bit colors)"},
    {WezTerm,      "WezTerm",       kDirect,  false, kNoRep,    true,  kBlinks,   false, false, true,  kAsked, kDecscusr,    kAll,
     "documentation: wezterm's terminfo entry (bce, 24-bit colors)"},
    {Alacritty,    "alacritty",     kDirect,  false, kNoRep,    true,  kSteady,   false, false, true,  kAsked, kDecscusr,    kAll,
     "measured: alacritty 0.11.0 (Zed's terminal is alacritty's)"},
    {Ghostty,      "ghostty",       kDirect,  false, kNoRep,    true,  kSteady,   false, false, true,  kAsked, kDecscusr,    kAll,
     "documentation: ghostty's terminfo entry; it draws blinking text steady"},
    {Contour,      "contour",       kDirect,  false, kNoRep,    true,  kBlinks,   false, false, true,  kAsked, kDecscusr,    kAll,
     "documentation: contour's terminfo entry"},
    {ITerm2,       "iTerm2",        kDirect,  false, kNoRep,    true,  kSteady,   false, false, true,  kAsked, kDecscusr,    kAll,
     "documentation: iTerm2 draws 24-bit colors and blinking text steady"},
    {RxvtUnicode,  "rxvt-unicode",  kDirect,  false, kNoRep,    true,  kSteady,   false, false, true,  kAsked, kDecscusr,    kAll,
     "measured: rxvt-unicode 9.30; it blinks only on the default background"},
    {St,           "st",            kDirect,  false, kAnyGlyph, true,  kBlinks,   false, false, true,  kAsked, kDecscusr,    kAll,
     "measured: stterm 0.9"},
    {Mlterm,       "mlterm",        k256,     true,  kNoRep,    true,  kBlinks,   false, false, true,  kAsked, kDecscusr,    kAll,
     "measured: mlterm 3.9.0 rounds 24-bit colors to its 256 and drops the background of an SGR with both"},
    {Terminology,  "terminology",   k256,     false, kNoRep,    true,  kBlinks,   false, false, true,  kAsked, kDecscusr,    kAll,
     "measured: terminology rounds 24-bit colors to the 256-color cube; bce by its terminfo entry"},
    {Tmux,         "tmux",          kDirect,  false, kNoRep,    true,  kBlinks,   false, false, true,  kAsked, kDecscusr,    kAll,
     "measured: tmux 3.3a in xterm; it does not pass REP on, and blinks as the terminal outside"},
    {GnuScreen,    "GNU screen",    kAnswers, false, kNoRep,    false, kBlinks,   false, false, true,  kNever, kDecscusr,    kControl,
     "measured: screen 4.9 with defbce off erases in its default background; DCS strings reach the terminal outside"},
    {GnuScreenBce, "GNU screen, bce", kAnswers, false, kNoRep,  true,  kBlinks,   false, false, true,  kNever, kDecscusr,    kControl,
     "measured: screen 4.9 with defbce on (TERM=screen-bce)"},
    {Mosh,         "mosh",          kAnswers, false, kNoRep,    true,  kBlinks,   false, false, true,  kAsked, kDecscusr,    kAll,
     "measured: mosh 1.4 ignores REP; 24-bit colors pass exactly where COLORTERM says so"},
    {Putty,        "PuTTY",         kDirect,  false, kNoRep,    true,  kBrightBg, false, false, true,  kAsked, kDecscusr,    kNoDcs,
     "measured: pterm 0.78 draws 24-bit colors exactly, shows SGR 5 as a bright background and DCS strings as text"},
    {Zutty,        "zutty",         kDirect,  false, kNoRep,    true,  kSteady,   false, false, true,  kAsked, kDecscusr,    kAll,
     "measured: zutty 0.14 draws 24-bit colors exactly (its DECRQSS answer says nothing), no blink; DECRQM shows"},
    {XtermJs,      "xterm.js",      kDirect,  false, kNoRep,    true,  kSteady,   false, false, true,  kAsked, kDecscusr,    kAll,
     "measured: xterm.js 6.0.0 in Chromium draws 24-bit colors exactly, though its DECRQSS answer drops them, and "
     "reports a palette of its own; no blink; REP as in 3.8.1 until measured"},
    {XtermJs3,     "xterm.js 3",    k256,     false, kNoRep,    true,  kSteady,   false, false, true,  kAsked, kDecscusr,    kAll,
     "measured: xterm.js 3.8.1 rounds 24-bit colors to the 256-color cube, its REP does not move the cursor, no blink"},
    {Eterm,        "Eterm",         kAnswers, false, kNoRep,    true,  kBrightBg, true,  false, false, kNever, kDecscusr,    kNone,
     "measured: Eterm 0.9.6 answers nothing and has no UTF-8; SGR 90-97 and 100-107 show the dark colors, "
     "SGR 1 with 30-37 the bright ones, SGR 5 a steady bright background; bce by its terminfo entry"},
    {LinuxConsole, "Linux console", kPc16,    false, kNoRep,    true,  kBrightBg, true,  false, true,  kNever, kLinuxCursor, kNone,
     "measured: Debian 12's kernel, vgacon and fbcon; fbcon shows the blink bit as a bright background, and "
     "vgacon cannot be told from it, so the program blinks there"},
    {Cterm,        "CTerm",         kPc16,    false, kNoRep,    true,  kBlinks,   false, true,  false, kAsked, kDecscusr,    kAll,
     "documentation: cterm.txt (SyncTERM): code page 437, fills with the current attribute"},
});
// clang-format on

constexpr bool in_enum_order() {
    for (std::size_t i = 0; i < kKinds.size(); ++i)
        if (static_cast<std::size_t>(kKinds[i].kind) != i) return false;
    return true;
}
static_assert(in_enum_order(), "one row per kind, in the order of TerminalKind");

// XTVERSION answers, by how they begin.
constexpr std::pair<std::string_view, TerminalKind> kByVersion[] = {
    {"XTerm(", Xterm},   {"kitty", Kitty},     {"WezTerm", WezTerm},   {"foot", Foot},
    {"contour", Contour}, {"ghostty", Ghostty}, {"iTerm2", ITerm2},     {"xterm.js", XtermJs},
    {"Konsole", Konsole}, {"tmux", Tmux},       {"mlterm", Mlterm},     {"alacritty", Alacritty},
};

// DA2 answers, CSI > kind ; version ; ... c, by the kind and a range of versions.
struct SecondaryAnswer {
    int kind, lowest, highest;
    TerminalKind terminal;
};
constexpr int kAnyVersion = std::numeric_limits<int>::max();
constexpr SecondaryAnswer kBySecondary[] = {
    {83, 0, kAnyVersion, GnuScreen},  // 'S'; 40900 for 4.9.0
    {84, 0, kAnyVersion, Tmux},       // 'T'
    // VTE's version is its own (7006 for 0.70.6), far above a VT525's, which is also 65.
    {65, 5000, kAnyVersion, Vte},
    {24, 0, kAnyVersion, Mlterm},
    {85, 0, kAnyVersion, RxvtUnicode},
    {0, 136, 136, Putty},
    {1, 10, 10, Mosh},
    {64, 0, 0, Zutty},
    {0, 276, 276, XtermJs},  // every version of xterm.js; the old ones are told apart below
};

// TERM values that only their own terminal sets: a name and whether it is a prefix.
struct TermName {
    std::string_view name;
    bool prefix;
    TerminalKind terminal;
};
constexpr TermName kByTerm[] = {
    {"syncterm", true, Cterm},        {"screen", true, GnuScreen},    {"tmux", true, Tmux},
    {"linux", true, LinuxConsole},    {"Eterm", true, Eterm},         {"xterm-kitty", false, Kitty},
    {"alacritty", true, Alacritty},   {"foot", true, Foot},           {"wezterm", true, WezTerm},
    {"contour", true, Contour},       {"xterm-ghostty", false, Ghostty}, {"rxvt-unicode", true, RxvtUnicode},
    {"st", false, St},                {"st-", true, St},              {"stterm", true, St},
    {"vte", true, Vte},
    {"mlterm", true, Mlterm},         {"terminology", true, Terminology}, {"putty", true, Putty},
};

// TERM_PROGRAM values. Like VTE_VERSION, it is inherited by any terminal started from that
// terminal's shell, so it counts only where the terminal gave no DA2 of another kind.
constexpr std::pair<std::string_view, TerminalKind> kByProgram[] = {
    {"iTerm.app", ITerm2}, {"WezTerm", WezTerm}, {"vscode", XtermJs}, {"Hyper", XtermJs},
    {"ghostty", Ghostty},  {"zed", Alacritty},   {"tmux", Tmux},
};

std::optional<TerminalKind> by_answers(const ProbeAnswers& answers) {
    if (answers.cterm) return Cterm;
    if (answers.version) {
        for (const auto& [prefix, kind] : kByVersion)
            if (answers.version->starts_with(prefix)) return kind;
    }
    if (answers.secondary_kind) {
        const int version = answers.secondary_version.value_or(0);
        for (const SecondaryAnswer& s : kBySecondary)
            if (*answers.secondary_kind == s.kind && version >= s.lowest && version <= s.highest) return s.terminal;
    }
    return std::nullopt;
}

std::optional<TerminalKind> by_term(std::string_view term) {
    for (const TermName& n : kByTerm)
        if (n.prefix ? term.starts_with(n.name) : term == n.name) return n.terminal;
    return std::nullopt;
}

TerminalKind by_environment(const ProbeAnswers& answers, const TerminalEnvironment& environment) {
    const std::string_view term = environment.term;
    // A multiplexer's window: inside both, GNU screen's, the one without bce, unless TERM
    // says tmux is the nearer.
    if (environment.screen && !term.starts_with("tmux")) return GnuScreen;
    if (environment.tmux) return Tmux;
    if (const auto named = by_term(term)) return *named;
    if (answers.secondary_kind) return Unknown;
    for (const auto& [program, kind] : kByProgram)
        if (environment.term_program == program) return kind;
    return environment.vte ? Vte : Unknown;
}

}  // namespace

TerminalEnvironment TerminalEnvironment::from_process() {
    const auto get = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    TerminalEnvironment environment;
    environment.term = get("TERM");
    environment.colorterm = get("COLORTERM");
    environment.term_program = get("TERM_PROGRAM");
    environment.vte = !get("VTE_VERSION").empty();
    environment.tmux = !get("TMUX").empty();
    environment.screen = !get("STY").empty();
    environment.codeset = locale_codeset();
    for (char& c : environment.codeset) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return environment;
}

NamedColors colors_named(const TerminalEnvironment& environment) {
    const std::string_view colorterm = environment.colorterm, term = environment.term;
    return {colorterm == "truecolor" || colorterm == "24bit", term.ends_with("-direct"),
            term.find("256color") != std::string_view::npos};
}

namespace {
bool equals_any(std::string_view text, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), text) != names.end();
}
}  // namespace

bool term_names_no_screen(std::string_view term) { return equals_any(term, {"", "dumb", "unknown"}); }

bool codeset_is_cp437(std::string_view codeset) { return equals_any(codeset, {"IBM437", "CP437", "IBM-437"}); }
bool codeset_is_utf8(std::string_view codeset) { return equals_any(codeset, {"UTF-8", "UTF8"}); }
bool codeset_says_nothing(std::string_view codeset) {
    return equals_any(codeset, {"", "ANSI_X3.4-1968", "ASCII", "US-ASCII", "POSIX"});
}

std::span<const KindTraits> terminal_kinds() { return kKinds; }

const KindTraits& traits_of(TerminalKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

TerminalKind identify_terminal(const ProbeAnswers& answers, const TerminalEnvironment& environment) {
    TerminalKind kind = by_answers(answers).value_or(Unknown);
    if (kind == Unknown) kind = by_environment(answers, environment);
    // GNU screen erases in the current background only with defbce on, and then says so in TERM.
    if (kind == GnuScreen && environment.term.ends_with("-bce")) kind = GnuScreenBce;
    // xterm.js gives every version the same DA2; the old ones know no DECRQM. A version
    // named by XTVERSION, which they do not answer either, is a newer one.
    if (kind == XtermJs && !answers.version && answers.secondary_kind && !answers.synchronized_output) kind = XtermJs3;
    return kind;
}

}  // namespace terminal
