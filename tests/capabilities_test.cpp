// What the program decides for each terminal: the answers real terminals gave (measured, with
// the environment each sets itself and with only TERM as over ssh) read through the reply
// reader, the kind they make and the traits of its row; and the names that decide where the
// answers say nothing, never for what would corrupt the screen.
#include "terminal/capabilities.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/readable_bytes.h"
#include "support/recorded_answers.h"
#include "support/reported_palettes.h"

namespace {

using terminal::Capabilities;
using terminal::ColorMode;
using terminal::GlyphEncoding;
using terminal::ProbeAnswers;
using terminal::ReplyReader;
using terminal::Repetition;
using terminal::TerminalEnvironment;
using terminal::TerminalKind;
using Clock = ReplyReader::Clock;

using testing_support::kPcPalette;
using testing_support::palette_answers;

// Fills only the three names; the `tmux` and `screen` flags keep their defaults, and a test that
// needs one sets it afterwards.
TerminalEnvironment env(std::string term, std::string colorterm = "", std::string program = "") {
    TerminalEnvironment e;
    e.term = std::move(term);
    e.colorterm = std::move(colorterm);
    e.term_program = std::move(program);
    return e;
}

ProbeAnswers read_answers(const std::string& replies) {
    if (replies.empty()) return {};
    const Clock::time_point start{};
    ReplyReader reader;
    reader.expect(terminal::ProbePlan{}, start);
    // One byte a read, the hardest cut.
    for (char c : replies) reader.feed(std::string_view(&c, 1), start);
    EXPECT_FALSE(reader.owed(start));
    std::string keys;
    for (const ReplyReader::Piece& piece : reader.take_keys()) keys += piece.bytes;
    EXPECT_EQ(testing_support::readable(keys), "");
    return reader.answers();
}

Capabilities decide(const std::string& replies, const TerminalEnvironment& environment) {
    return terminal::decide_capabilities(read_answers(replies), environment);
}

int as_int(auto value) { return static_cast<int>(value); }

struct Expected {
    TerminalKind kind;
    ColorMode colors;
    bool software_blink;
    int cursor_style;
    bool brackets;  // DECSET 2026 around large frames
    Repetition repeat;
    bool erase_in_background;
    bool colors_apart = false;
    friend bool operator==(const Expected&, const Expected&) = default;
};

// The decision in the terms of Expected, with what must hold of every decision checked too.
Expected decision_of(const Capabilities& got) {
    EXPECT_EQ(got.renderer.blink_by_sgr, !got.software_blink) << "SGR 5 only where the terminal blinks it";
    EXPECT_FALSE(got.renderer.raw_c1_glyphs);
    return {got.kind,
            got.renderer.colors,
            got.software_blink,
            got.renderer.cursor_style,
            got.renderer.synchronized_output,
            got.renderer.repeat,
            got.renderer.erase_in_background,
            got.renderer.direct_colors_apart};
}

void PrintTo(const Expected& e, std::ostream* out) {
    *out << terminal::traits_of(e.kind).name << ", colors " << as_int(e.colors) << ", software blink "
         << e.software_blink << ", cursor style " << e.cursor_style << ", brackets " << e.brackets << ", REP "
         << as_int(e.repeat) << ", bce " << e.erase_in_background << ", colors apart " << e.colors_apart;
}

// By the names of testing_support::recorded_terminals().
Expected expected_for(std::string_view name) {
    using enum ColorMode;
    using enum TerminalKind;
    using R = Repetition;
    const std::pair<std::string_view, Expected> table[] = {
        {"xterm 379", {Xterm, TrueColor, false, 2, false, R::Latin1, true}},
        {"rxvt-unicode 9.30", {RxvtUnicode, TrueColor, true, 0, false, R::None, true}},
        {"stterm 0.9", {St, TrueColor, false, 0, true, R::AnyGlyph, true}},
        {"mlterm 3.9.0", {Mlterm, Palette256, false, 2, false, R::None, true, true}},
        {"sakura 3.8.6 (VTE 0.70.6)", {Vte, TrueColor, false, 0, false, R::AnyGlyph, true}},
        {"lxterminal 0.4.0 (VTE 0.70.6)", {Vte, TrueColor, false, 0, false, R::AnyGlyph, true}},
        {"xfce4-terminal 1.0.4 (VTE 0.70.6)", {Vte, TrueColor, false, 0, false, R::AnyGlyph, true}},
        {"kitty 0.26.5", {Kitty, TrueColor, true, 1, true, R::AnyGlyph, true}},
        {"alacritty 0.11.0", {Alacritty, TrueColor, true, 0, true, R::None, true}},
        {"konsole 22.12.3", {Konsole, TrueColor, false, 0, true, R::Latin1, true}},
        {"tmux 3.3a", {Tmux, TrueColor, false, 0, true, R::None, true}},
        // Erased cells show screen's own background there: blanks are written instead.
        {"GNU screen 4.9", {GnuScreen, Ansi16, false, 0, false, R::None, false}},
        {"GNU screen 4.9, defbce on", {GnuScreenBce, Ansi16, false, 0, false, R::None, true}},
        // It ignores REP, whatever TERM says.
        {"mosh 1.4", {Mosh, Ansi16, false, 0, true, R::None, true}},
        // 24-bit colors although its palette came with its answers: that palette is not the PC's.
        {"pterm 0.78", {Putty, TrueColor, true, 0, true, R::None, true}},
        {"zutty 0.14", {Zutty, TrueColor, true, 0, true, R::None, true}},
        // It rounds 24-bit colors to the 256-color cube, which its DECRQSS answer shows.
        {"xterm.js 3.8.1", {XtermJs3, Palette256, true, 2, true, R::None, true}},
        // Its DECRQSS answer drops the 24-bit color, but it draws it, and its palette is not the PC's.
        {"xterm.js 6.0.0", {XtermJs, TrueColor, true, 2, true, R::None, true}},
        // SGR 5 shows as a steady bright background there.
        {"Eterm 0.9.6", {Eterm, Ansi16, true, 0, false, R::None, true}},
        {"Linux console", {LinuxConsole, Ansi16, true, 0, false, R::None, true}},
        // The row that is right everywhere: no REP, blanks written, the colors its TERM promises.
        {"an unknown terminal", {Unknown, Palette256, false, 0, true, R::None, false}},
    };
    for (const auto& [n, expected] : table)
        if (n == name) return expected;
    ADD_FAILURE() << "no expectation for " << name;
    return {};
}

TerminalEnvironment own_environment(const testing_support::RecordedTerminal& t) {
    TerminalEnvironment e = env(t.term, t.colorterm, t.term_program);
    e.tmux = t.tmux;
    e.screen = t.screen;
    e.vte = t.vte;
    return e;
}

TEST(Capabilities, EachMeasuredTerminalGetsWhatShowsTruestAndNothingItCannotShow) {
    for (const auto& t : testing_support::recorded_terminals()) {
        SCOPED_TRACE(t.name);
        const ProbeAnswers answers = read_answers(t.replies);
        const Expected want = expected_for(t.name);
        {
            SCOPED_TRACE("its own environment");
            EXPECT_EQ(decision_of(terminal::decide_capabilities(answers, own_environment(t))), want);
            // The recording holds what the plan asks of it: nothing where nothing is asked.
            EXPECT_EQ(terminal::plan_probe(own_environment(t)).ask, !t.replies.empty());
        }
        {
            SCOPED_TRACE("over ssh");
            EXPECT_EQ(decision_of(terminal::decide_capabilities(answers, env(t.term))), want);
        }
    }
}

// The Linux console: bright foregrounds by bold, no bright backgrounds, the program's own
// blink (fbcon shows the blink bit as a bright background), the console's cursor sequence.
// Eterm shares its way of brightness (SGR 90-97 and 100-107 show dark there), not its cursor.
TEST(Capabilities, TheLinuxConsoleGetsItsOwnWayOfBrightnessBlinkAndCursor) {
    EXPECT_FALSE(decide("", env("linux")).renderer.blink_by_sgr);
    for (const auto& t : testing_support::recorded_terminals()) {
        const bool console = std::string_view(t.name) == "Linux console";
        const bool bold = console || std::string_view(t.name) == "Eterm 0.9.6";
        const Capabilities got = decide(t.replies, own_environment(t));
        // Bold for brightness, bright backgrounds, the console's own cursor sequence.
        const std::tuple ways{got.renderer.bright_by_bold, got.renderer.bright_backgrounds,
                              got.renderer.cursor_shapes == terminal::CursorShapes::Linux};
        EXPECT_EQ(ways, std::tuple(bold, !bold, console)) << t.name;
    }
}

// COLORTERM forces 24-bit colors on every terminal but those whose 16 colors are the PC's;
// mlterm, which keeps only the foreground of an SGR that gives both, then gets them apart,
// whether its answers or its name tell it.
TEST(Capabilities, ColortermForcesDirectColorsAndMltermGetsThemApart) {
    for (const auto& t : testing_support::recorded_terminals()) {
        SCOPED_TRACE(t.name);
        const bool mlterm = std::string_view(t.name).starts_with("mlterm");
        const bool pc16 = std::string_view(t.name) == "Linux console";
        TerminalEnvironment forced = own_environment(t);
        forced.colorterm = "truecolor";
        const Capabilities answered = decide(t.replies, forced);
        EXPECT_EQ(as_int(answered.renderer.colors), as_int(pc16 ? ColorMode::Ansi16 : ColorMode::TrueColor));
        EXPECT_EQ(answered.renderer.direct_colors_apart, mlterm);
        EXPECT_EQ(terminal::decide_capabilities(ProbeAnswers{}, forced).renderer.direct_colors_apart, mlterm)
            << "by its name alone";
    }
}

// Only the colors and the blink are checked for these cases. An empty `replies` stands for a
// terminal that answered nothing at all.
struct Case {
    const char* name;
    TerminalEnvironment environment;
    std::string replies;
    ColorMode colors;
    bool software_blink;
};

TEST(Capabilities, NamesDecideTheColorsWhereTheAnswersSayNothing) {
    using enum ColorMode;
    const std::string da1 = "\x1b[?62c";
    TerminalEnvironment screen = env("screen-256color");
    screen.screen = true;
    std::vector<std::string> nearly_pc = kPcPalette;
    nearly_pc[3] = "aaaa/5f5f/0000";  // brown 10 off in green
    std::vector<std::string> close_pc = kPcPalette;
    close_pc[7] = "a8a8/a8a8/a8a8";
    close_pc[11] = "ffff/ffff/5c5c";
    const Case cases[] = {
        {"nothing known", env("xterm"), da1, Ansi16, false},
        {"nothing known, 256 colors", env("xterm-256color"), da1, Palette256, false},
        {"COLORTERM wins over a rounded color", env("xterm-256color", "24bit"), "\x1bP1$r0;38;5;16m\x1b\\" + da1,
         TrueColor, false},
        {"a rounded color is not kept", env("xterm"), "\x1bP1$r0;38;5;16m\x1b\\" + da1, Palette256, false},
        {"a claim counts where nothing is shown", env("xterm"), "\x1bP1+r524742=38\x1b\\" + da1, TrueColor, false},
        {"what is shown counts before a claim", env("xterm"), "\x1bP1+r5463\x1b\\\x1bP1$r0m\x1b\\" + da1, Ansi16,
         false},
        {"the PC palette", env("xterm"), palette_answers(close_pc, "\x1b\\") + da1, Ansi16, false},
        {"almost the PC palette", env("xterm-256color"), palette_answers(nearly_pc, "\x1b\\") + da1, Palette256,
         false},
        {"part of the palette", env("xterm-256color"),
         palette_answers(std::vector<std::string>(kPcPalette.begin(), kPcPalette.begin() + 15), "\x1b\\") + da1,
         Palette256, false},
        {"the Linux console", env("linux"), "", Ansi16, true},
        {"-direct", env("xterm-direct"), da1, TrueColor, false},
        {"foot", env("foot-extra"), da1, TrueColor, false},
        {"ghostty", env("xterm-ghostty"), da1, TrueColor, true},
        {"WezTerm", env("xterm-256color", "", "WezTerm"), da1, TrueColor, false},
        {"wezterm's TERM", env("wezterm"), da1, TrueColor, false},
        {"contour", env("contour"), da1, TrueColor, false},
        {"iTerm2", env("xterm-256color", "", "iTerm.app"), da1, TrueColor, true},
        {"VS Code", env("xterm-256color", "", "vscode"), da1, TrueColor, true},
        // Known by its name, xterm.js is asked for no palette; its DECRQSS answer drops the
        // colors it draws.
        {"VS Code, whose DECRQSS answer drops 24-bit colors", env("xterm-256color", "", "vscode"),
         "\x1bP1$r0m\x1b\\\x1b[?2026;2$y\x1b[>0;276;0c" + da1, TrueColor, true},
        {"xterm.js by its version", env("xterm-256color"), "\x1bP>|xterm.js(5.3.0)\x1b\\" + da1, TrueColor, true},
        {"Zed", env("xterm-256color", "truecolor", "zed"), da1, TrueColor, true},
        {"GNU screen", screen, da1, Palette256, false},
        {"a VT525 by its DA2", env("vt525"), "\x1b[>65;10;0c" + da1, Ansi16, false},
        {"st by another TERM of its own", env("st-meta-256color"), da1, TrueColor, false},
        {"xterm by its version where DECRQSS gave nothing", env("xterm"), "\x1bP>|XTerm(390)\x1b\\" + da1, TrueColor,
         false},
        {"an xterm that rounds", env("xterm"), "\x1bP1$r0;38;5;16m\x1b\\\x1bP>|XTerm(300)\x1b\\" + da1, Palette256,
         false},
        {"terminology: 256 is its best", env("terminology"), da1, Palette256, false},
        {"mosh with COLORTERM", env("xterm-256color", "truecolor"), "\x1b[>1;10;0c" + da1, TrueColor, false},
        {"mosh without", env("xterm"), "\x1b[>1;10;0c" + da1, Ansi16, false},
        // xterm.js told apart by its DECRQM answer, whatever TERM says.
        {"xterm.js 3.8.1 under TERM=xterm", env("xterm"), "\x1bP1$r0m\x1b\\\x1b[>0;276;0c" + da1, Palette256, true},
        {"a current xterm.js under TERM=xterm", env("xterm"),
         "\x1bP1$r0m\x1b\\\x1b[?2026;2$y" + palette_answers(testing_support::kTangoPalette, "\x1b\\") + "\x1b[>0;276;0c" + da1,
         TrueColor, true},
        // A terminal that drops the probe color but shows the PC's own palette: its 16 colors are exact.
        {"a current xterm.js with the PC palette", env("xterm"),
         "\x1bP1$r0m\x1b\\\x1b[?2026;2$y" + palette_answers(kPcPalette, "\x1b\\") + "\x1b[>0;276;0c" + da1, Ansi16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Capabilities got = decide(c.replies, c.environment);
        EXPECT_EQ(as_int(got.renderer.colors), as_int(c.colors));
        EXPECT_EQ(got.software_blink, c.software_blink);
    }
}

// REP and erasing in the background corrupt the screen where the terminal lacks them, so a
// name that many terminals and links set (TERM=xterm*) never gives them; the terminal's
// answers do, and so do names that only their own terminal sets.
struct SafetyCase {
    const char* name;
    TerminalEnvironment environment;
    std::string replies;
    Repetition repeat;
    bool erase_in_background;
};

TEST(Capabilities, NothingThatCorruptsTheScreenComesOfANameAlone) {
    using R = Repetition;
    const std::string da1 = "\x1b[?62c";
    TerminalEnvironment vte_by_variable = env("xterm-256color");
    vte_by_variable.vte = true;
    TerminalEnvironment screen_in_vte = env("screen");
    screen_in_vte.screen = true;
    screen_in_vte.vte = true;
    TerminalEnvironment tmux_in_vte = env("tmux-256color");
    tmux_in_vte.tmux = true;
    tmux_in_vte.vte = true;
    TerminalEnvironment screen_bce = env("screen.xterm-256color-bce");
    screen_bce.screen = true;
    const SafetyCase cases[] = {
        {"xterm by TERM alone", env("xterm"), da1, R::None, false},
        {"xterm-256color by TERM alone", env("xterm-256color"), "", R::None, false},
        {"xterm-direct by TERM alone", env("xterm-direct"), da1, R::None, false},
        {"xterm by its version", env("xterm"), "\x1bP>|XTerm(379)\x1b\\" + da1, R::Latin1, true},
        {"VTE by its DA2", env("xterm-256color"), "\x1b[>65;7006;1c" + da1, R::AnyGlyph, true},
        {"VTE by VTE_VERSION where it could not answer", vte_by_variable, "", R::AnyGlyph, true},
        // A terminal started from VTE's shell inherits the variable, but answers its own DA2.
        {"VTE_VERSION inherited by another terminal", vte_by_variable, "\x1b[>0;95;0c" + da1, R::None, false},
        {"kitty by its own TERM", env("xterm-kitty"), "", R::AnyGlyph, true},
        {"GNU screen by STY inside VTE", screen_in_vte, da1, R::None, false},
        {"GNU screen by its DA2", env("xterm"), "\x1b[>83;40900;0c" + da1, R::None, false},
        {"GNU screen over ssh", env("screen-256color"), da1, R::None, false},
        {"GNU screen with defbce on", screen_bce, da1, R::None, true},
        {"tmux inside VTE", tmux_in_vte, "", R::None, true},
        {"a VT525 by its DA2", env("vt525"), "\x1b[>65;10;0c" + da1, R::None, false},
        {"a BBS terminal", env("ansi"), "\x1b[=67;84;101;114;109;1;316c", R::None, true},
        {"mosh", env("xterm-256color"), "\x1b[>1;10;0c" + da1, R::None, true},
        {"xterm.js", env("xterm-256color"), "\x1bP1$r0m\x1b\\\x1b[>0;276;0c\x1b[?1;2c", R::None, true},
    };
    for (const SafetyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Capabilities got = decide(c.replies, c.environment);
        EXPECT_EQ(as_int(got.renderer.repeat), as_int(c.repeat));
        EXPECT_EQ(got.renderer.erase_in_background, c.erase_in_background);
    }
}

TEST(Capabilities, ABbsTerminalGetsItsCodePageAndThePcColors) {
    const ProbeAnswers answers = read_answers("\x1b[=67;84;101;114;109;1;316c");
    for (const char* term : {"ansi", "xterm", "syncterm"}) {
        const Capabilities got = terminal::decide_capabilities(answers, env(term));
        EXPECT_EQ(std::tuple(got.kind, got.renderer.encoding, got.renderer.raw_c1_glyphs, got.renderer.colors),
                  std::tuple(TerminalKind::Cterm, GlyphEncoding::Cp437, true, ColorMode::Ansi16))
            << term;
    }
    EXPECT_TRUE(terminal::decide_capabilities(ProbeAnswers{}, env("syncterm")).renderer.raw_c1_glyphs) << "by TERM";
    EXPECT_NE(as_int(decide("\x1b[=1;2c", env("ansi")).renderer.encoding), as_int(GlyphEncoding::Cp437));
}

// The glyphs: UTF-8 where the locale says so or says nothing and the terminal moved the
// cursor by one cell over the test glyph; single bytes where it moved by more, or where the
// terminal has no UTF-8 at all; the code page's own bytes for its locale and BBS terminals.
TEST(Capabilities, TheCharacterSetFollowsTheLocaleOrTheTerminalsAdvanceOverATestGlyph) {
    using enum GlyphEncoding;
    struct GlyphCase {
        const char* term;
        const char* codeset;
        std::optional<int> columns;
        GlyphEncoding encoding;
    };
    const GlyphCase cases[] = {
        {"xterm", "UTF-8", std::nullopt, Utf8},
        {"xterm", "UTF-8", 3, Utf8},  // the locale is taken at its word
        {"xterm", "ANSI_X3.4-1968", std::nullopt, Utf8},
        {"xterm", "ANSI_X3.4-1968", 1, Utf8},
        {"xterm", "ANSI_X3.4-1968", 2, Ascii},
        {"xterm", "", 3, Ascii},
        // ASCII by its other names says no more than the C locale does.
        {"xterm", "ASCII", 2, Ascii},
        {"xterm", "US-ASCII", 1, Utf8},
        {"xterm", "POSIX", 2, Ascii},
        {"xterm", "ISO-8859-1", std::nullopt, Ascii},
        {"xterm", "IBM437", std::nullopt, Cp437},
        {"Eterm", "UTF-8", std::nullopt, Ascii},
        {"Eterm", "ANSI_X3.4-1968", std::nullopt, Ascii},
        {"syncterm", "ANSI_X3.4-1968", 3, Cp437},
        {"syncterm", "UTF-8", 1, Cp437},
    };
    for (const GlyphCase& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " in " + c.codeset + ", test glyph " +
                     (c.columns ? std::to_string(*c.columns) : "not measured"));
        TerminalEnvironment e = env(c.term);
        e.codeset = c.codeset;
        ProbeAnswers answers;
        answers.test_glyph_columns = c.columns;
        EXPECT_EQ(as_int(terminal::decide_capabilities(answers, e).renderer.encoding), as_int(c.encoding));
    }
}

TEST(Capabilities, SynchronizedOutputOnlyWhereTheModeIsKnownAndCanBeSet) {
    for (const auto& [state, supported] :
         std::vector<std::pair<int, bool>>{{0, false}, {1, true}, {2, true}, {3, true}, {4, false}}) {
        const Capabilities got = decide("\x1b[?2026;" + std::to_string(state) + "$y\x1b[?62c", env("xterm"));
        EXPECT_EQ(got.renderer.synchronized_output, supported) << state;
    }
    EXPECT_TRUE(decide("\x1b[?62c", env("xterm")).renderer.synchronized_output) << "not said: the brackets cost little";
}

TEST(Capabilities, TheCursorStyleGivenBackIsTheOneReported) {
    EXPECT_EQ(terminal::decide_capabilities(ProbeAnswers{}, env("xterm")).renderer.cursor_style, 0);
    for (int style = 0; style <= 6; ++style) {
        const int got = decide("\x1bP1$r" + std::to_string(style) + " q\x1b\\\x1b[?62c", env("xterm")).renderer.cursor_style;
        EXPECT_EQ(got, style);
    }
}

// `extended` and `palette` count only where `ask` is true.
struct PlanCase {
    const char* name;
    TerminalEnvironment environment;
    bool ask, extended, palette;
};

TEST(Capabilities, QueriesAreAskedOnlyWhereTheyHelpAndShowNothing) {
    TerminalEnvironment screen = env("screen");
    screen.screen = true;
    TerminalEnvironment tmux = env("tmux-256color");
    tmux.tmux = true;
    const PlanCase cases[] = {
        {"an unknown terminal", env("xterm"), true, true, true},
        {"24-bit named by COLORTERM", env("xterm-256color", "truecolor"), true, true, false},
        {"24-bit named by TERM", env("xterm-kitty"), true, true, false},
        {"the Linux console", env("linux"), false, false, false},
        {"Eterm, which answers nothing", env("Eterm"), false, false, false},
        {"GNU screen", screen, true, false, false},
        {"GNU screen over ssh", env("screen-256color"), true, false, false},
        {"tmux", tmux, true, true, false},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = terminal::plan_probe(c.environment);
        EXPECT_EQ(plan.ask, c.ask);
        if (!plan.ask) continue;
        EXPECT_EQ(plan.extended, c.extended);
        EXPECT_EQ(plan.palette, c.palette);
    }
}

// The table a newcomer extends: every kind has its row, in order, and every row says where
// its facts come from.
bool names_its_source(const terminal::KindTraits& row) {
    return row.source.starts_with("measured: ") || row.source.starts_with("documentation: ") ||
           row.kind == TerminalKind::Unknown;
}

TEST(TerminalKinds, EveryRowIsItsKindsAndNamesItsSource) {
    const auto kinds = terminal::terminal_kinds();
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const auto& row = kinds[i];
        EXPECT_EQ(&terminal::traits_of(static_cast<TerminalKind>(i)), &row) << row.name << " out of order";
        EXPECT_TRUE(names.insert(row.name).second) << row.name << " named twice";
        EXPECT_TRUE(names_its_source(row)) << row.name << ": " << row.source;
    }
    // The row of a terminal nothing identified is right everywhere.
    const auto& safe = terminal::traits_of(TerminalKind::Unknown);
    EXPECT_EQ(std::tuple(safe.repeat, safe.erase_in_background, safe.colors),
              std::tuple(Repetition::None, false, terminal::BestColors::AsAnswered));
}

}  // namespace
