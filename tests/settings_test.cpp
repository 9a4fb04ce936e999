// The terminal's settings from the environment alone, and after what the terminal answered:
// the names decide as the answers' decisions do where there are no answers.
#include "terminal/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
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
    bool erase_in_background;
    bool direct_colors_apart = false;
    bool brackets = true;
};

// REP and erasing in the background only where the name is one no other terminal sets.
TEST(TerminalSettings, TheNamesDecideAsTheyDoWhereTheTerminalAnswersNothing) {
    using enum ColorMode;
    using R = Repetition;
    const NamedCase cases[] = {
        {"xterm", {{"TERM", "xterm"}}, Ansi16, false, R::None, false},
        {"256 colors", {{"TERM", "xterm-256color"}}, Palette256, false, R::None, false},
        {"COLORTERM wins", {{"TERM", "xterm"}, {"COLORTERM", "truecolor"}}, TrueColor, false, R::None, false},
        {"COLORTERM 24bit", {{"TERM", "vt100"}, {"COLORTERM", "24bit"}}, TrueColor, false, R::None, false},
        {"kitty over ssh", {{"TERM", "xterm-kitty"}}, TrueColor, true, R::AnyGlyph, true},
        {"alacritty over ssh", {{"TERM", "alacritty"}}, TrueColor, true, R::None, true},
        {"rxvt-unicode", {{"TERM", "rxvt-unicode-256color"}, {"COLORTERM", "rxvt-xpm"}}, TrueColor, true, R::None, true},
        {"st", {{"TERM", "st-256color"}}, TrueColor, false, R::AnyGlyph, true},
        {"mlterm", {{"TERM", "mlterm"}}, Palette256, false, R::None, true, true},
        {"mlterm forced to 24-bit colors", {{"TERM", "mlterm"}, {"COLORTERM", "truecolor"}}, TrueColor, false, R::None, true, true},
        {"VS Code", {{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "vscode"}}, TrueColor, true, R::None, true},
        {"VTE by its variable", {{"TERM", "xterm-256color"}, {"VTE_VERSION", "7006"}}, TrueColor, false, R::AnyGlyph, true},
        {"inside tmux", {{"TERM", "tmux-256color"}, {"TMUX", "tmux-socket,1,0"}}, TrueColor, false, R::None, true},
        {"inside GNU screen", {{"TERM", "screen"}, {"STY", "1.pts-0.host"}, {"VTE_VERSION", "7006"}}, Ansi16, false, R::None, false, false, false},
        {"the Linux console", {{"TERM", "linux"}}, Ansi16, true, R::None, true, false, false},
    };
    for (const NamedCase& c : cases) {
        const Environment environment(c.environment);
        const TerminalSettings settings = TerminalSettings::from_environment();
        const auto& r = settings.renderer;
        const std::tuple got{r.colors, settings.software_blink, r.repeat, r.erase_in_background, r.direct_colors_apart};
        EXPECT_EQ(got, std::tuple(c.colors, c.software_blink, c.repeat, c.erase_in_background, c.direct_colors_apart))
            << c.name;
        // Nothing learned: the terminal's own cursor at the end, and the brackets except where
        // the terminal is known not to have them.
        EXPECT_EQ(r.cursor_style, 0) << c.name;
        EXPECT_EQ(r.synchronized_output, c.brackets) << c.name;
    }
}

TEST(TerminalSettings, TheLocalesCharacterSetChoosesTheGlyphs) {
    const std::pair<const char*, GlyphEncoding> cases[] = {
        {"C.UTF-8", GlyphEncoding::Utf8},
        {"C", GlyphEncoding::Utf8},  // today's terminals speak UTF-8 even there
        {"POSIX", GlyphEncoding::Utf8},
    };
    for (const auto& [locale, encoding] : cases) {
        const Environment environment(Variables{{"TERM", "xterm"}, {"LC_ALL", locale}});
        EXPECT_EQ(static_cast<int>(TerminalSettings::from_environment().renderer.encoding), static_cast<int>(encoding))
            << locale;
    }
    const Environment eterm(Variables{{"TERM", "Eterm"}});
    EXPECT_EQ(static_cast<int>(TerminalSettings::from_environment().renderer.encoding), static_cast<int>(GlyphEncoding::Ascii))
        << "Eterm has no UTF-8, whatever the locale";
}

TEST(TerminalSettings, WhatTheTerminalAnsweredReplacesWhatItsNamesSaid) {
    const Environment environment(Variables{{"TERM", "xterm"}});
    TerminalSettings settings = TerminalSettings::from_environment();
    Capabilities learned;
    learned.renderer.colors = ColorMode::TrueColor;
    learned.software_blink = true;
    learned.renderer.cursor_style = 2;
    learned.renderer.synchronized_output = false;
    learned.renderer.repeat = Repetition::Latin1;
    learned.renderer.erase_in_background = true;
    learned.renderer.bright_by_bold = true;
    learned.renderer.bright_backgrounds = false;
    learned.renderer.blink_by_sgr = false;
    learned.renderer.encoding = GlyphEncoding::Cp437;
    learned.renderer.raw_c1_glyphs = true;
    settings.learn(learned);
    EXPECT_EQ(static_cast<int>(settings.renderer.colors), static_cast<int>(ColorMode::TrueColor));
    EXPECT_TRUE(settings.software_blink);
    EXPECT_EQ(settings.renderer.cursor_style, 2);
    EXPECT_FALSE(settings.renderer.synchronized_output);
    EXPECT_EQ(static_cast<int>(settings.renderer.repeat), static_cast<int>(Repetition::Latin1));
    EXPECT_TRUE(settings.renderer.erase_in_background);
    EXPECT_TRUE(settings.renderer.bright_by_bold);
    EXPECT_FALSE(settings.renderer.bright_backgrounds);
    EXPECT_FALSE(settings.renderer.blink_by_sgr);
    EXPECT_EQ(static_cast<int>(settings.renderer.encoding), static_cast<int>(GlyphEncoding::Cp437));
    EXPECT_TRUE(settings.renderer.raw_c1_glyphs);
}

}  // namespace
