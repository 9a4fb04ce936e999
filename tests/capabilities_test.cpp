// What the program decides for each terminal: the answers real terminals gave (measured under
// Xvfb, with the environment each sets itself and with only TERM as over ssh) read through the
// reply reader, and the names that decide where the answers say nothing.
#include "terminal/capabilities.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/readable_bytes.h"
#include "support/reported_palettes.h"

namespace {

using terminal::Capabilities;
using terminal::ColorMode;
using terminal::ProbeAnswers;
using terminal::ReplyReader;
using terminal::TerminalEnvironment;
using Clock = ReplyReader::Clock;

using testing_support::kPcPalette;
using testing_support::kTangoPalette;
using testing_support::kXtermPalette;
using testing_support::palette_answers;

struct Expected {
    ColorMode colors;
    bool software_blink;
    int cursor_style;
    bool synchronized_output;
    bool direct_colors_apart = false;
};

struct Terminal {
    const char* name;
    std::string replies;  // everything it answered to the queries, DA1 last
    TerminalEnvironment own;
    TerminalEnvironment over_ssh;  // only TERM survives
    Expected expected;
};

TerminalEnvironment env(std::string term, std::string colorterm = "", std::string program = "") {
    TerminalEnvironment e;
    e.term = std::move(term);
    e.colorterm = std::move(colorterm);
    e.term_program = std::move(program);
    return e;
}

std::vector<Terminal> measured_terminals() {
    using enum ColorMode;
    TerminalEnvironment tmux = env("tmux-256color", "", "tmux");
    tmux.tmux = true;
    TerminalEnvironment tmux_over_ssh = env("tmux-256color");
    tmux_over_ssh.tmux = true;
    return {
        {"xterm 379",
         "\x1bP1$r0;38:2::1:2:3m\x1b\\\x1bP>|XTerm(379)\x1b\\\x1b[?2026;0$y\x1bP1$r2 q\x1b\\" +
             palette_answers(kXtermPalette, "\x1b\\") + "\x1b[>41;379;0c\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
         env("xterm"), env("xterm"), {TrueColor, false, 2, false}},
        {"rxvt-unicode 9.30",
         "\x1b[?2026;0$y" + palette_answers(kXtermPalette, "\x1b") + "\x1b[>85;95;0c\x1b[?1;2c",
         env("rxvt-unicode-256color", "rxvt-xpm"), env("rxvt-unicode-256color"), {TrueColor, true, 0, false}},
        {"stterm 0.9", palette_answers(kXtermPalette, "\a") + "\x1b[?6c", env("st-256color"), env("st-256color"),
         {TrueColor, false, 0, false}},
        {"mlterm 3.9.0",
         "\x1bP0+r\x1b\\\x1bP0+r\x1b\\\x1bP1$r0m\x1b\\\x1b[?2026;0$y\x1bP1$r2 q\x1b\\" +
             palette_answers(kXtermPalette, "\x1b\\") + "\x1b[>24;279;0c\x1b[?63;1;2;3;4;6;7;15;18;22;29c",
         env("mlterm"), env("mlterm"), {Palette256, false, 2, false, true}},
        {"sakura 3.8.6 (VTE 0.70.6)",
         "\x1bP0$r\x1b\\\x1b[?2026;4$y\x1bP1$r0 q\x1b\\" + palette_answers(kTangoPalette, "\x1b\\") +
             "\x1b[>65;7006;1c\x1b[?65;1;9c",
         env("xterm-256color", "truecolor"), env("xterm-256color"), {TrueColor, false, 0, false}},
        {"lxterminal 0.4.0 (VTE 0.70.6)",
         "\x1bP0$r\x1b\\\x1b[?2026;4$y\x1bP1$r0 q\x1b\\" + palette_answers(kPcPalette, "\x1b\\") +
             "\x1b[>65;7006;1c\x1b[?65;1;9c",
         env("xterm-256color", "truecolor"), env("xterm-256color"), {TrueColor, false, 0, false}},
        {"kitty 0.26.5",
         "\x1bP0+r524742\x1b\\\x1bP0+r5463\x1b\\\x1bP1$r38:2:1:2:3m\x1b\\\x1bP>|kitty(0.26.5)\x1b\\"
         "\x1b[?2026;2$y\x1bP1$r1 q\x1b\\" +
             palette_answers(kXtermPalette, "\x1b\\") + "\x1b[>1;4000;26c\x1b[?62;c",
         env("xterm-kitty", "truecolor"), env("xterm-kitty"), {TrueColor, true, 1, true}},
        {"alacritty 0.11.0", palette_answers(kTangoPalette, "\x1b\\") + "\x1b[>0;1700;1c\x1b[?6c",
         env("alacritty", "truecolor"), env("alacritty"), {TrueColor, true, 0, false}},
        {"konsole 22.12.3",
         "\x1bP>|Konsole 22.12.3\x1b\\" + palette_answers(kTangoPalette, "\a") + "\x1b[>1;115;0c\x1b[?62;1;4c",
         env("xterm-256color", "truecolor"), env("xterm-256color"), {TrueColor, false, 0, false}},
        {"tmux 3.3a", "\x1bP>|tmux 3.3a\x1b\\\x1b[>84;0;0c\x1b[?1;2c", tmux, tmux_over_ssh,
         {TrueColor, false, 0, false}},
    };
}

ProbeAnswers read_answers(const std::string& replies) {
    const Clock::time_point start{};
    ReplyReader reader(start, terminal::kProbeWait);
    // One byte a read, the hardest cut.
    for (char c : replies) reader.feed(std::string_view(&c, 1), start);
    EXPECT_TRUE(reader.done(start));
    EXPECT_EQ(testing_support::readable(reader.take_keys(start)), "");
    return reader.answers();
}

void expect_decision(const Capabilities& got, const Expected& want) {
    EXPECT_EQ(static_cast<int>(got.colors), static_cast<int>(want.colors));
    EXPECT_EQ(got.software_blink, want.software_blink);
    EXPECT_EQ(got.cursor_style, want.cursor_style);
    EXPECT_EQ(got.synchronized_output, want.synchronized_output);
    EXPECT_EQ(got.direct_colors_apart, want.direct_colors_apart);
    EXPECT_FALSE(got.cp437);
}

TEST(Capabilities, EachMeasuredTerminalGetsWhatShowsTruest) {
    for (const Terminal& t : measured_terminals()) {
        SCOPED_TRACE(t.name);
        const ProbeAnswers answers = read_answers(t.replies);
        {
            SCOPED_TRACE("its own environment");
            expect_decision(terminal::decide_capabilities(answers, t.own), t.expected);
        }
        {
            SCOPED_TRACE("over ssh");
            expect_decision(terminal::decide_capabilities(answers, t.over_ssh), t.expected);
        }
    }
}

// COLORTERM forces 24-bit colors on every terminal; mlterm, which keeps only the foreground of
// an SGR that gives both, then gets them apart, whether its answers or its name tell it.
TEST(Capabilities, MltermForcedToDirectColorsGetsThemApart) {
    for (const Terminal& t : measured_terminals()) {
        SCOPED_TRACE(t.name);
        const bool mlterm = std::string(t.name).starts_with("mlterm");
        TerminalEnvironment forced = t.own;
        forced.colorterm = "truecolor";
        const Capabilities answered = terminal::decide_capabilities(read_answers(t.replies), forced);
        EXPECT_EQ(static_cast<int>(answered.colors), static_cast<int>(ColorMode::TrueColor));
        EXPECT_EQ(answered.direct_colors_apart, mlterm);
        EXPECT_EQ(terminal::decide_capabilities(ProbeAnswers{}, forced).direct_colors_apart, mlterm) << "by its name alone";
    }
}

struct Case {
    const char* name;
    TerminalEnvironment environment;
    std::string replies;
    ColorMode colors;
    bool software_blink;
};

TEST(Capabilities, NamesDecideWhereTheAnswersSayNothing) {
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
        {"what is shown counts before a claim", env("xterm"),
         "\x1bP1+r5463\x1b\\\x1bP1$r0m\x1b\\" + da1, Ansi16, false},
        {"the PC palette", env("xterm"), palette_answers(close_pc, "\x1b\\") + da1, Ansi16, false},
        {"almost the PC palette", env("xterm-256color"), palette_answers(nearly_pc, "\x1b\\") + da1, Palette256,
         false},
        {"part of the palette", env("xterm-256color"),
         palette_answers(std::vector<std::string>(kPcPalette.begin(), kPcPalette.begin() + 15), "\x1b\\") + da1,
         Palette256, false},
        {"the Linux console", env("linux"), "", Ansi16, false},
        {"-direct", env("xterm-direct"), da1, TrueColor, false},
        {"foot", env("foot-extra"), da1, TrueColor, false},
        {"ghostty", env("xterm-ghostty"), da1, TrueColor, true},
        {"WezTerm", env("xterm-256color", "", "WezTerm"), da1, TrueColor, false},
        {"wezterm's TERM", env("wezterm"), da1, TrueColor, false},
        {"contour", env("contour"), da1, TrueColor, false},
        {"iTerm2", env("xterm-256color", "", "iTerm.app"), da1, TrueColor, true},
        {"VS Code", env("xterm-256color", "", "vscode"), da1, TrueColor, true},
        {"xterm.js by its version", env("xterm-256color"), "\x1bP>|xterm.js(5.3.0)\x1b\\" + da1, TrueColor, true},
        {"Zed", env("xterm-256color", "truecolor", "zed"), da1, TrueColor, true},
        {"GNU screen", screen, da1, Palette256, false},
        {"a VT525 by its DA2", env("vt525"), "\x1b[>65;10;0c" + da1, Ansi16, false},
        {"st by another TERM of its own", env("st-meta-256color"), da1, TrueColor, false},
        {"xterm by its version where DECRQSS gave nothing", env("xterm"), "\x1bP>|XTerm(390)\x1b\\" + da1, TrueColor,
         false},
        {"an xterm that rounds", env("xterm"), "\x1bP1$r0;38;5;16m\x1b\\\x1bP>|XTerm(300)\x1b\\" + da1, Palette256,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProbeAnswers answers = c.replies.empty() ? ProbeAnswers{} : read_answers(c.replies);
        const Capabilities got = terminal::decide_capabilities(answers, c.environment);
        EXPECT_EQ(static_cast<int>(got.colors), static_cast<int>(c.colors));
        EXPECT_EQ(got.software_blink, c.software_blink);
    }
}

TEST(Capabilities, ABbsTerminalGetsItsCodePageAndThePcColors) {
    const ProbeAnswers answers = read_answers("\x1b[=67;84;101;114;109;1;316c");
    for (const char* term : {"ansi", "xterm", "syncterm"}) {
        const Capabilities got = terminal::decide_capabilities(answers, env(term));
        EXPECT_TRUE(got.cp437) << term;
        EXPECT_EQ(static_cast<int>(got.colors), static_cast<int>(ColorMode::Ansi16)) << term;
    }
    EXPECT_FALSE(terminal::decide_capabilities(read_answers("\x1b[=1;2c"), env("ansi")).cp437);
}

TEST(Capabilities, SynchronizedOutputOnlyWhereTheModeIsKnownAndCanBeSet) {
    for (const auto& [state, supported] : std::vector<std::pair<int, bool>>{{0, false}, {1, true}, {2, true}, {3, true}, {4, false}}) {
        const ProbeAnswers answers = read_answers("\x1b[?2026;" + std::to_string(state) + "$y\x1b[?62c");
        EXPECT_EQ(terminal::decide_capabilities(answers, env("xterm")).synchronized_output, supported) << state;
    }
}

// REP by what the answers show, over what TERM would say: tmux (by its DA2 or XTVERSION, also
// where TMUX is lost over ssh) does not pass it on, VTE and kitty repeat any glyph; nothing is
// decided where only device attributes came back.
TEST(Capabilities, RepeatsFollowTheTerminalThatAnswered) {
    using terminal::Repetition;
    const std::pair<std::string, std::optional<Repetition>> cases[] = {
        {"\x1bP>|tmux 3.3a\x1b\\\x1b[>84;0;0c\x1b[?1;2c", Repetition::None},
        {"\x1b[>84;0;0c\x1b[?1;2c", Repetition::None},
        {"\x1b[=67;84;101;114;109;1;316c", Repetition::None},
        {"\x1b[>65;7006;1c\x1b[?65;1;9c", Repetition::AnyGlyph},
        {"\x1bP>|kitty(0.26.5)\x1b\\\x1b[?62;c", Repetition::AnyGlyph},
        {"\x1b[?62c", std::nullopt},
        {"\x1b[>65;10;0c\x1b[?62c", std::nullopt},  // a VT525, not VTE
    };
    for (const auto& [replies, repeat] : cases) {
        const auto got = terminal::decide_capabilities(read_answers(replies), env("xterm-256color")).repeat;
        EXPECT_EQ(got.has_value(), repeat.has_value()) << testing_support::readable(replies);
        if (got && repeat) {
            EXPECT_EQ(static_cast<int>(*got), static_cast<int>(*repeat)) << testing_support::readable(replies);
        }
    }
}

TEST(Capabilities, TheCursorStyleGivenBackIsTheOneReported) {
    EXPECT_EQ(terminal::decide_capabilities(ProbeAnswers{}, env("xterm")).cursor_style, 0);
    for (int style = 0; style <= 6; ++style) {
        const ProbeAnswers answers = read_answers("\x1bP1$r" + std::to_string(style) + " q\x1b\\\x1b[?62c");
        const int got = terminal::decide_capabilities(answers, env("xterm")).cursor_style;
        EXPECT_EQ(got, style);
    }
}

struct PlanCase {
    const char* name;
    TerminalEnvironment environment;
    bool ask, extended, palette;
};

TEST(Capabilities, QueriesAreAskedOnlyWhereTheyHelp) {
    TerminalEnvironment screen = env("screen");
    screen.screen = true;
    TerminalEnvironment tmux = env("tmux-256color");
    tmux.tmux = true;
    const PlanCase cases[] = {
        {"an unknown terminal", env("xterm"), true, true, true},
        {"24-bit named by COLORTERM", env("xterm-256color", "truecolor"), true, true, false},
        {"24-bit named by TERM", env("xterm-kitty"), true, true, false},
        {"the Linux console", env("linux"), false, false, false},
        {"GNU screen", screen, true, false, false},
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

}  // namespace
