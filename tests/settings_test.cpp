// The terminal's settings from the environment alone, and after what the terminal answered:
// the names decide as the answers' decisions do where there are no answers.
#include "terminal/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using terminal::Capabilities;
using terminal::ColorMode;
using terminal::GlyphEncoding;
using terminal::Repetition;
using terminal::TerminalSettings;

using Variables = std::vector<std::pair<const char*, std::optional<std::string>>>;

// The variables the settings read, set for one case and put back after it.
class Environment {
public:
    // Order matters here. The old values are saved first, then every listed variable is cleared,
    // then a UTF-8 locale is set, and the case's own values go on top, so a case could still
    // replace LC_ALL. A case should name only variables from the list below: any other would stay
    // set after the destructor, since nothing saved it.
    explicit Environment(const Variables& values) {
        for (const char* name : {"TERM", "COLORTERM", "TERM_PROGRAM", "TMUX", "STY", "VTE_VERSION", "LC_ALL", "LANG"}) {
            const char* old = std::getenv(name);
            // Copied into a string before unsetenv, because the pointer from getenv need not
            // outlive a change to the environment. An empty optional means "was not set", which
            // differs from set but empty.
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::unsetenv(name);
        }
        ::setenv("LC_ALL", "C.UTF-8", 1);
        for (const auto& [name, value] : values) {
            // An entry without a value sets nothing, so its variable stays as the steps above left
            // it.
            if (value) ::setenv(name, value->c_str(), 1);
        }
    }
    // Variables that did not exist before are removed again rather than left empty. LC_ALL is
    // among the saved names, so the locale set for the case is undone too.
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct NamedCase {
    const char* name;
    Variables environment;
    ColorMode colors;
    bool software_blink;
    Repetition repeat;
    // Last and defaulted, so that only the rows expecting true have to give it.
    bool direct_colors_apart = false;
};

TEST(TerminalSettings, TheNamesDecideAsTheyDoWhereTheTerminalAnswersNothing) {
    using enum ColorMode;
    // Several rows differ in one variable to show what it decides. COLORTERM=truecolor lifts xterm
    // from Ansi16 to TrueColor but leaves its repetition at Latin1, and mlterm keeps its direct
    // colors apart even when forced to TrueColor.
    const NamedCase cases[] = {
        {"xterm", {{"TERM", "xterm"}}, Ansi16, false, Repetition::Latin1},
        {"256 colors", {{"TERM", "xterm-256color"}}, Palette256, false, Repetition::Latin1},
        {"COLORTERM wins", {{"TERM", "xterm"}, {"COLORTERM", "truecolor"}}, TrueColor, false, Repetition::Latin1},
        {"COLORTERM 24bit", {{"TERM", "vt100"}, {"COLORTERM", "24bit"}}, TrueColor, false, Repetition::None},
        {"kitty over ssh", {{"TERM", "xterm-kitty"}}, TrueColor, true, Repetition::AnyGlyph},
        {"alacritty over ssh", {{"TERM", "alacritty"}}, TrueColor, true, Repetition::None},
        {"rxvt-unicode", {{"TERM", "rxvt-unicode-256color"}, {"COLORTERM", "rxvt-xpm"}}, TrueColor, true, Repetition::None},
        {"st", {{"TERM", "st-256color"}}, TrueColor, false, Repetition::AnyGlyph},
        {"mlterm", {{"TERM", "mlterm"}}, Palette256, false, Repetition::None, true},
        {"mlterm forced to 24-bit colors", {{"TERM", "mlterm"}, {"COLORTERM", "truecolor"}}, TrueColor, false, Repetition::None, true},
        {"VS Code", {{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "vscode"}}, TrueColor, true, Repetition::Latin1},
        {"inside tmux", {{"TERM", "tmux-256color"}, {"TMUX", "tmux-socket,1,0"}}, TrueColor, false, Repetition::None},
        {"the Linux console", {{"TERM", "linux"}}, Ansi16, false, Repetition::None},
    };
    for (const NamedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Needs a name: a temporary would put the old variables back before the settings are read.
        // It ends with each round, so no row sees another's variables.
        const Environment environment(c.environment);
        const TerminalSettings settings = TerminalSettings::from_environment();
        EXPECT_EQ(static_cast<int>(settings.renderer.colors), static_cast<int>(c.colors));
        EXPECT_EQ(settings.software_blink, c.software_blink);
        EXPECT_EQ(static_cast<int>(settings.renderer.repeat), static_cast<int>(c.repeat));
        EXPECT_EQ(settings.renderer.direct_colors_apart, c.direct_colors_apart);
        // Nothing learned: the brackets as always, the terminal's own cursor at the end.
        EXPECT_TRUE(settings.renderer.synchronized_output);
        EXPECT_EQ(settings.renderer.cursor_style, 0);
    }
}

TEST(TerminalSettings, WhatTheTerminalAnsweredReplacesWhatItsNamesSaid) {
    const Environment environment(Variables{{"TERM", "xterm"}});
    TerminalSettings settings = TerminalSettings::from_environment();
    Capabilities learned;
    learned.colors = ColorMode::TrueColor;
    learned.software_blink = true;
    learned.cursor_style = 2;
    // Known, while synchronized_output itself is left unset: together they turn off the brackets
    // that are on by default.
    learned.synchronized_output_known = true;  // a mode it does not know
    settings.learn(learned);
    EXPECT_EQ(static_cast<int>(settings.renderer.colors), static_cast<int>(ColorMode::TrueColor));
    EXPECT_TRUE(settings.software_blink);
    EXPECT_EQ(settings.renderer.cursor_style, 2);
    EXPECT_FALSE(settings.renderer.synchronized_output);
    // Nothing was learned about encoding or repetition, so both keep what the environment gave;
    // Latin1 is what the plain xterm row above expects.
    EXPECT_EQ(static_cast<int>(settings.renderer.encoding), static_cast<int>(GlyphEncoding::Utf8));
    EXPECT_EQ(static_cast<int>(settings.renderer.repeat), static_cast<int>(Repetition::Latin1));

    // The same answers learned a second time with one changed: a later call can turn the brackets
    // on again.
    learned.synchronized_output = true;
    settings.learn(learned);
    EXPECT_TRUE(settings.renderer.synchronized_output);
}

TEST(TerminalSettings, ACtermAnswerGivesTheCodePageItsGlyphsAndNoRepeats) {
    const Environment environment(Variables{{"TERM", "xterm"}});
    TerminalSettings settings = TerminalSettings::from_environment();
    Capabilities learned;
    learned.cp437 = true;
    // None is an answer in its own right and replaces xterm's Latin1, unlike a repeat left unset,
    // which kept it in the test before.
    learned.repeat = Repetition::None;
    settings.learn(learned);
    EXPECT_EQ(static_cast<int>(settings.renderer.encoding), static_cast<int>(GlyphEncoding::Cp437));
    // The single cp437 flag changes two renderer options, the encoding and this one.
    EXPECT_TRUE(settings.renderer.raw_c1_glyphs);
    EXPECT_EQ(static_cast<int>(settings.renderer.repeat), static_cast<int>(Repetition::None));
    // No colors were learned, so xterm's 16 remain.
    EXPECT_EQ(static_cast<int>(settings.renderer.colors), static_cast<int>(ColorMode::Ansi16));
}

}  // namespace
