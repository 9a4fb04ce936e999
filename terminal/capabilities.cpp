// The terminal's kind and answers turned into decisions. The kind's row says what the
// terminal can do; what the terminal shows it does (the 24-bit color it kept or dropped, the
// palette it reported) refines the colors, and COLORTERM, which terminals set only when they
// mean it, is taken at its word.
#include "terminal/capabilities.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

namespace terminal {
namespace {

// How far a reported palette entry may be from the PC's and still count as it: a hair over
// what rounding a color through another bit depth costs, far under the 0x55 steps between
// the PC's levels.
constexpr int kPaletteTolerance = 8;

bool near(std::uint8_t got, std::uint8_t want) { return std::abs(got - want) <= kPaletteTolerance; }

bool is_pc_palette(const std::array<std::optional<Rgb>, 16>& palette) {
    for (std::size_t i = 0; i < palette.size(); ++i) {
        if (!palette[i]) return false;
        const Rgb& got = *palette[i];
        const Rgb& want = pc_color_of_sgr(i);
        if (!near(got.red, want.red) || !near(got.green, want.green) || !near(got.blue, want.blue)) return false;
    }
    return true;
}

// The colors: the 16 of a terminal whose palette is the PC's are exact already; COLORTERM
// and a kept probe color give 24-bit colors; a dropped one leaves the best below them.
ColorMode choose_colors(const KindTraits& row, const ProbeAnswers& answers, const TerminalEnvironment& environment) {
    if (row.colors == BestColors::Pc16) return ColorMode::Ansi16;
    const NamedColors named = colors_named(environment);
    if (named.colorterm_direct || answers.keeps_direct_color == true) return ColorMode::TrueColor;
    const bool dropped = answers.keeps_direct_color == false;
    if (dropped && answers.rounds_to_256) return ColorMode::Palette256;
    if (row.colors == BestColors::Cube256) return ColorMode::Palette256;
    if (!dropped && row.colors == BestColors::Direct) return ColorMode::TrueColor;
    // A terminal known to draw 24-bit colors though its DECRQSS answer drops them (xterm.js):
    // they are its best, unless its own palette is known to be the PC's.
    if (row.colors == BestColors::Direct && !is_pc_palette(answers.palette)) return ColorMode::TrueColor;
    // A claim counts where nothing was shown; so does a TERM of the -direct kind.
    if (!dropped && row.colors == BestColors::AsAnswered &&
        (answers.claims_direct_color == true || named.term_direct))
        return ColorMode::TrueColor;
    if (is_pc_palette(answers.palette)) return ColorMode::Ansi16;
    if (named.term_256) return ColorMode::Palette256;
    return ColorMode::Ansi16;
}

void choose_glyphs(const KindTraits& row, const ProbeAnswers& answers, const TerminalEnvironment& environment,
                   RendererOptions& options) {
    options.raw_c1_glyphs = row.cp437;
    if (row.cp437 || codeset_is_cp437(environment.codeset)) {
        options.encoding = GlyphEncoding::Cp437;
    } else if (!row.utf8) {
        options.encoding = GlyphEncoding::Ascii;
    } else if (codeset_is_utf8(environment.codeset)) {
        options.encoding = GlyphEncoding::Utf8;
    } else if (codeset_says_nothing(environment.codeset)) {
        // Today's terminals speak UTF-8 even where the locale is left at C; one that moved the
        // cursor by more than a cell over a UTF-8 glyph shows single bytes.
        const bool single_bytes = answers.test_glyph_columns && *answers.test_glyph_columns != 1;
        options.encoding = single_bytes ? GlyphEncoding::Ascii : GlyphEncoding::Utf8;
    } else {
        options.encoding = GlyphEncoding::Ascii;
    }
}

}  // namespace

ProbePlan plan_probe(const TerminalEnvironment& environment) {
    const KindTraits& row = traits_of(identify_terminal(ProbeAnswers{}, environment));
    ProbePlan plan;
    plan.ask = row.queries.control;
    plan.extended = row.queries.extended;
    // The palette matters only where the colors are still open.
    const NamedColors named = colors_named(environment);
    plan.palette = row.queries.osc && row.colors == BestColors::AsAnswered && !named.colorterm_direct && !named.term_direct;
    return plan;
}

Capabilities decide_capabilities(const ProbeAnswers& answers, const TerminalEnvironment& environment) {
    Capabilities result;
    result.kind = identify_terminal(answers, environment);
    const KindTraits& row = traits_of(result.kind);
    RendererOptions& options = result.renderer;
    options.colors = choose_colors(row, answers, environment);
    options.direct_colors_apart = row.colors_apart;
    choose_glyphs(row, answers, environment, options);
    options.repeat = row.repeat;
    options.erase_in_background = row.erase_in_background;
    options.bright_by_bold = row.bright_by_bold;
    // A terminal that shows bright foregrounds as bold shows no bright backgrounds.
    options.bright_backgrounds = !row.bright_by_bold;
    options.blink_by_sgr = row.blink == Blink::Blinks;
    result.software_blink = row.blink != Blink::Blinks;
    options.cursor_style = answers.cursor_style.value_or(0);
    options.cursor_shapes = row.cursor;
    // DECRPM 1 and 2 are a mode the terminal knows, set or reset; 3 is one it keeps set. Where
    // it said nothing, brackets cost little and help the terminals that know them silently.
    const auto sync = answers.synchronized_output;
    options.synchronized_output = row.brackets == Brackets::AsAnswered && (!sync || (*sync >= 1 && *sync <= 3));
    return result;
}

}  // namespace terminal
