// The terminal's answers and names turned into decisions. What the terminal shows it does
// (the 24-bit color it kept, the palette it reported) counts before what it claims, and its
// claims before what its name is known for; COLORTERM, which terminals set only when they mean
// it, is taken at its word.
#include "terminal/capabilities.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

namespace terminal {
namespace {

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return text.starts_with(p); });
}

bool equals_any(std::string_view text, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), text) != names.end();
}

// How far a reported palette entry may be from the PC's and still count as it: a hair over
// what rounding a color through another bit depth costs, far under the 0x55 steps between
// the PC's levels.
constexpr int kPaletteTolerance = 8;

bool is_pc_palette(const std::array<std::optional<Rgb>, 16>& palette) {
    for (std::size_t i = 0; i < palette.size(); ++i) {
        if (!palette[i]) return false;
        const Rgb& got = *palette[i];
        const Rgb& want = pc_color_of_sgr(i);
        if (std::abs(got.red - want.red) > kPaletteTolerance || std::abs(got.green - want.green) > kPaletteTolerance ||
            std::abs(got.blue - want.blue) > kPaletteTolerance)
            return false;
    }
    return true;
}

// Secondary Device Attributes' first number for the terminals that are known by it.
constexpr int kVteKind = 65;     // GNOME Terminal, sakura, lxterminal, Tilix...
constexpr int kMltermKind = 24;
constexpr int kTmuxKind = 84;

bool is_mlterm(const ProbeAnswers& answers, const TerminalEnvironment& environment) {
    return answers.secondary_kind == kMltermKind || environment.term.starts_with("mlterm") ||
           (answers.version && answers.version->starts_with("mlterm"));
}

// Terminals whose names say that they show 24-bit colors as given.
bool named_direct_color(const ProbeAnswers& answers, const TerminalEnvironment& environment) {
    const std::string_view term = environment.term;
    if (term.ends_with("-direct")) return true;
    if (equals_any(term, {"xterm-kitty", "xterm-ghostty", "wezterm", "alacritty", "st"}) ||
        starts_with_any(term, {"foot", "contour", "rxvt-unicode", "st-", "stterm"}))
        return true;
    if (equals_any(environment.term_program, {"iTerm.app", "WezTerm", "vscode", "ghostty", "zed"})) return true;
    if (answers.version &&
        starts_with_any(*answers.version, {"kitty", "WezTerm", "foot", "contour", "ghostty", "iTerm2", "xterm.js",
                                           "Konsole", "tmux", "XTerm("}))
        return true;
    // tmux turns 24-bit colors into what the terminal outside can show, as well as this
    // program could; with its RGB feature it shows them exactly.
    if (environment.tmux || answers.secondary_kind == kTmuxKind) return true;
    // VTE draws 24-bit colors exactly, but answers DECRQSS of SGR as an invalid request and
    // has no XTVERSION; its DA2 version is its own (7006 for 0.70.6), far above a VT525's.
    return answers.secondary_kind == kVteKind && answers.secondary_version >= 5000;
}

// Terminals that draw blinking text steady (or, as rxvt-unicode, blink it only on the default
// background, which this program never uses).
bool named_steady_blink(const ProbeAnswers& answers, const TerminalEnvironment& environment) {
    const std::string_view term = environment.term;
    if (equals_any(term, {"xterm-kitty", "xterm-ghostty"}) || starts_with_any(term, {"alacritty", "rxvt-unicode"}))
        return true;
    if (equals_any(environment.term_program, {"vscode", "ghostty", "zed", "iTerm.app", "Hyper"})) return true;
    return answers.version && starts_with_any(*answers.version, {"kitty", "ghostty", "xterm.js", "alacritty", "iTerm2"});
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
    environment.tmux = std::getenv("TMUX") != nullptr;
    environment.screen = !environment.tmux && std::getenv("STY") != nullptr;
    return environment;
}

ProbePlan plan_probe(const TerminalEnvironment& environment) {
    ProbePlan plan;
    // The Linux console answers little but device attributes, and its palette is the PC's.
    if (environment.term == "linux" || environment.term.starts_with("linux-")) {
        plan.ask = false;
        return plan;
    }
    // GNU screen hands a DCS string's contents to the terminal outside as they stand, which
    // would show them there; it answers device attributes itself.
    if (environment.screen) {
        plan.extended = false;
        return plan;
    }
    const bool colors_settled = equals_any(environment.colorterm, {"truecolor", "24bit"}) ||
                                named_direct_color(ProbeAnswers{}, environment);
    // The palette matters only where 24-bit colors may be missing; inside tmux it is tmux's.
    plan.palette = !colors_settled && !environment.tmux;
    return plan;
}

Capabilities decide_capabilities(const ProbeAnswers& answers, const TerminalEnvironment& environment) {
    Capabilities result;
    const bool colorterm_direct = equals_any(environment.colorterm, {"truecolor", "24bit"});
    bool direct = false;
    if (colorterm_direct) {
        direct = true;
    } else if (answers.keeps_direct_color) {
        // Shown, not claimed: a terminal that rounded the probe color rounds every color.
        direct = *answers.keeps_direct_color;
    } else if (answers.claims_direct_color == true) {
        direct = true;
    } else {
        direct = named_direct_color(answers, environment);
    }
    const bool pc_palette = is_pc_palette(answers.palette) || answers.cterm || environment.term == "linux" ||
                            environment.term.starts_with("linux-") || environment.term.starts_with("syncterm");
    // mlterm (TERM=mlterm) rounds 24-bit colors to its 256-color palette, and stops blinking
    // text drawn in them: its 256 colors are as close and keep the blinking.
    const bool has_256 = answers.rounds_to_256 || environment.term.find("256color") != std::string::npos ||
                         is_mlterm(answers, environment);
    // mlterm keeps only the foreground of an SGR that gives both as 24-bit colors; forced to
    // 24-bit colors (by COLORTERM), it gets them apart.
    result.direct_colors_apart = is_mlterm(answers, environment);
    if (direct) {
        result.colors = ColorMode::TrueColor;
    } else if (pc_palette) {
        result.colors = ColorMode::Ansi16;
    } else if (has_256) {
        result.colors = ColorMode::Palette256;
    } else {
        result.colors = ColorMode::Ansi16;
    }

    result.software_blink = named_steady_blink(answers, environment);
    result.cursor_style = answers.cursor_style.value_or(0);
    // DECRPM 1 and 2 are a mode the terminal knows, set or reset; 3 is one it keeps set.
    result.synchronized_output = answers.synchronized_output && *answers.synchronized_output >= 1 &&
                                 *answers.synchronized_output <= 3;
    result.synchronized_output_known = answers.synchronized_output.has_value();
    result.cp437 = answers.cterm;
    const bool tmux = answers.secondary_kind == kTmuxKind || (answers.version && answers.version->starts_with("tmux"));
    const bool vte = answers.secondary_kind == kVteKind && answers.secondary_version >= 5000;
    if (tmux || answers.cterm) {
        result.repeat = Repetition::None;
    } else if (vte || (answers.version && answers.version->starts_with("kitty"))) {
        result.repeat = Repetition::AnyGlyph;
    }
    return result;
}

}  // namespace terminal
