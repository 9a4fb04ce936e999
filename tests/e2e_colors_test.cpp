// The real program in a pseudo-terminal, in each of the ways it can talk to a terminal: the
// colors as 24-bit SGR, as entries of the fixed 256-color cube and ramp, or as the 16 ANSI
// colors; the glyphs as UTF-8, as the code page's own bytes, or as plain ASCII look-alikes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/terminal_output.h"
#include "support/pty_run.h"
#include "support/screen_texts.h"
#include "terminal/renderer.h"
#include "support/vterm_screen.h"
#include "tools/screen_tour.h"

namespace {

using testing_support::shows_frame;
using testing_support::shows_text;

using terminal::ColorMode;
using testing_support::PtyRun;
using testing_support::Rgb;
using testing_support::RunOptions;
using testing_support::TerminalColor;
using testing_support::VtermScreen;

const std::string& kDisclaimerEnd = testing_support::texts::kDisclaimer2;
constexpr int kDisclaimerRow = 23;  // on the title screen, once its lines have scrolled
const std::string& kFirstPrompt = testing_support::texts::kFirstPrompt;
constexpr int kPromptRow = 20;
const int kTextColumn = testing_support::texts::typing_column();  // where the typed number starts

constexpr std::string_view kBeginSynchronized = "\x1b[?2026h";
constexpr std::string_view kEndSynchronized = "\x1b[?2026l";

std::string screen_text(const VtermScreen& screen) { return testing_support::screen_rows(screen); }

// --- colors --------------------------------------------------------------------------------

// How one color must arrive in each mode: its exact RGB, its entry of the 256-color cube or
// gray ramp, and its ANSI palette index.
struct ExpectedColor {
    Rgb rgb;
    int cube;
    int ansi;
};

constexpr ExpectedColor kBlack{{0x00, 0x00, 0x00}, 16, 0};
constexpr ExpectedColor kBlue{{0x00, 0x00, 0xAA}, 19, 4};
constexpr ExpectedColor kCyan{{0x00, 0xAA, 0xAA}, 37, 6};
constexpr ExpectedColor kRed{{0xAA, 0x00, 0x00}, 124, 1};
constexpr ExpectedColor kBrown{{0xAA, 0x55, 0x00}, 130, 3};
constexpr ExpectedColor kLightBlue{{0x55, 0x55, 0xFF}, 63, 12};

std::string describe(const TerminalColor& color) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "index %d, #%02X%02X%02X%s", color.index, color.rgb.r, color.rgb.g,
                  color.rgb.b, color.is_default ? ", the default" : "");
    return buffer;
}

// Whether the cell's color came as the mode sends `expected`: by RGB alone in 24-bit mode,
// by the palette entry otherwise.
::testing::AssertionResult arrived_as(const TerminalColor& color, const ExpectedColor& expected, ColorMode mode) {
    bool ok = false;
    switch (mode) {
    case ColorMode::TrueColor: ok = !color.is_default && color.index < 0 && color.rgb == expected.rgb; break;
    case ColorMode::Palette256: ok = color.index == expected.cube; break;
    case ColorMode::Ansi16: ok = color.index == expected.ansi; break;
    }
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the cell shows " << describe(color);
}

struct ModeCase {
    const char* name;
    std::string term;
    std::optional<std::string> colorterm;
    ColorMode mode;
};
void PrintTo(const ModeCase& mode, std::ostream* out) { *out << mode.name; }

const ModeCase kModeCases[] = {
    {"TrueColor", "xterm-256color", "truecolor", ColorMode::TrueColor},
    {"TwentyFourBit", "xterm", "24bit", ColorMode::TrueColor},
    {"Palette256", "xterm-256color", std::nullopt, ColorMode::Palette256},
    {"Ansi16", "xterm", std::nullopt, ColorMode::Ansi16},
};

RunOptions options_for(const ModeCase& mode) {
    RunOptions options;
    options.term = mode.term;
    options.colorterm = mode.colorterm;
    return options;
}

class ColorModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ColorModes, TitleScreenInThePcPalette) {
    const ModeCase& mode = GetParam();
    PtyRun run(options_for(mode));
    ASSERT_TRUE(shows_text(run, kDisclaimerRow, kDisclaimerEnd));
    const VtermScreen& screen = run.screen();

    struct Place {
        const char* what;
        int row, column;
        ExpectedColor color;
    };
    const Place places[] = {
        {"the title band", 1, 4, kLightBlue},
        {"the title band's text", 2, 10, kLightBlue},
        {"the maker's credit", 5, 4, kBrown},
        {"the introduction box's corner", 8, 4, kCyan},
        {"the introduction's text", 9, 7, kCyan},
        {"the disclaimer", 22, 5, kRed},
    };
    for (const Place& place : places) {
        ASSERT_NE(screen.cell(place.row, place.column).glyph, U' ') << place.what << ": " << screen_text(screen);
        EXPECT_TRUE(arrived_as(screen.cell(place.row, place.column).foreground, place.color, mode.mode))
            << place.what << " at row " << place.row << ", column " << place.column;
    }
    // Every cell, the blank ones and those beyond the text included, is on the PC's black,
    // but for the title band's full blocks, which fill their cells with light blue: as the
    // glyph, or as a blank in that color, which looks the same.
    constexpr int kPcLightBlue = 9;
    constexpr int kTitleBlocks = 2 + 34;
    int blocks = 0;
    for (int row = 1; row <= screen.rows(); ++row) {
        for (int column = 1; column <= screen.columns(); ++column) {
            if (screen.shows_full_block(row, column, kPcLightBlue, mode.mode)) {
                ++blocks;
                if (screen.cell(row, column).glyph == U' ') continue;
            }
            ASSERT_TRUE(arrived_as(screen.cell(row, column).background, kBlack, mode.mode))
                << "background at row " << row << ", column " << column;
        }
    }
    EXPECT_EQ(blocks, kTitleBlocks) << screen_text(screen);
    // No color of another mode slipped in.
    const std::string_view drawn = testing_support::drawn_output(run.received());
    if (mode.mode != ColorMode::TrueColor) {
        EXPECT_EQ(drawn.find("38;2;"), std::string::npos);
        EXPECT_EQ(drawn.find("48;2;"), std::string::npos);
    }
    if (mode.mode == ColorMode::Ansi16) {
        EXPECT_EQ(drawn.find("38;5;"), std::string::npos);
        EXPECT_EQ(drawn.find("48;5;"), std::string::npos);
    }
}

// A border foreground of 14.5 shows as 14; one step makes it 15.5, the code 16: blinking black.
TEST_P(ColorModes, BlinkingColorsBlinkOnTheirBackground) {
    const ModeCase& mode = GetParam();
    PtyRun run(options_for(mode));
    ASSERT_TRUE(shows_text(run, kDisclaimerRow, kDisclaimerEnd));
    run.send("y");
    const std::string answers[] = {"1", "14.5", "0", "7"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(shows_text(run, kPromptRow + i, testing_support::texts::kPrompts[static_cast<std::size_t>(i)]));
        run.send(answers[i] + "\r");
    }
    ASSERT_TRUE(shows_text(run, 3, testing_support::texts::kBorderSwatch));
    EXPECT_FALSE(run.screen().cell(3, 2).blink);
    run.send("a");
    ASSERT_TRUE(run.wait_for([](const VtermScreen& s) { return s.cell(3, 2).blink; })) << run.screen().describe(3, 2);
    const VtermScreen& screen = run.screen();
    EXPECT_TRUE(arrived_as(screen.cell(3, 2).foreground, kBlack, mode.mode));
    EXPECT_TRUE(arrived_as(screen.cell(3, 2).background, kBlue, mode.mode));
    // The menu line below keeps still.
    EXPECT_FALSE(screen.cell(4, 2).blink);
}

INSTANTIATE_TEST_SUITE_P(Terminals, ColorModes, ::testing::ValuesIn(kModeCases),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// --- synchronized output -------------------------------------------------------------------

TEST(SynchronizedOutput, NewScreensAreBracketedAndAnEchoedCharacterGoesOutBare) {
    RunOptions options;
    options.term = "xterm-256color";
    options.colorterm = "truecolor";
    PtyRun run(options);
    ASSERT_TRUE(shows_text(run, kDisclaimerRow, kDisclaimerEnd));
    {
        const std::string& bytes = run.received();
        const std::size_t text = bytes.find("guarantees.");
        ASSERT_NE(text, std::string::npos);
        const std::size_t begin = bytes.rfind(kBeginSynchronized, text);
        ASSERT_NE(begin, std::string::npos) << "the title screen is not in synchronized output";
        EXPECT_EQ(bytes.find(kEndSynchronized, begin), bytes.find(kEndSynchronized, text))
            << "the bracket closes before the title screen's text";
        EXPECT_NE(bytes.find(kEndSynchronized, text), std::string::npos) << "the bracket is never closed";
    }

    run.send("y");
    ASSERT_TRUE(shows_frame(run, kPromptRow, kFirstPrompt));
    const std::size_t before = run.received().size();
    run.send("7");
    ASSERT_TRUE(shows_text(run, kPromptRow, kFirstPrompt + "7"));
    const std::string echo = run.received().substr(before);
    EXPECT_EQ(echo.find("\x1b[?2026"), std::string::npos) << "the echo is bracketed: " << ::testing::PrintToString(echo);
    EXPECT_LT(echo.size(), 16u) << "a typed character costs more than a few bytes";
}

// --- repeated glyphs ----------------------------------------------------------------------

// A run of one glyph goes as the glyph and REP (CSI n b) only to terminals known to repeat it:
// xterm repeats characters up to U+00FF, VTE and kitty any; inside tmux, which does not pass
// REP on, and on terminals without it, never. The screen is the same either way.
struct RepeatCase {
    const char* name;
    const char* term;
    std::vector<std::pair<std::string, std::string>> environment;
    terminal::Repetition repeats;  // what the terminal is known to repeat
};

// REP sequences in `bytes`, each with the UTF-8 length of the character before it.
std::vector<std::size_t> repeated_character_lengths(const std::string& bytes) {
    std::vector<std::size_t> lengths;
    for (std::size_t i = bytes.find("\x1b["); i != std::string::npos; i = bytes.find("\x1b[", i + 1)) {
        std::size_t j = i + 2;
        while (j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9') ++j;
        if (j >= bytes.size() || bytes[j] != 'b' || i == 0) continue;
        std::size_t start = i - 1;
        while (start > 0 && (static_cast<unsigned char>(bytes[start]) & 0xC0) == 0x80) --start;
        lengths.push_back(i - start);
    }
    return lengths;
}

void PrintTo(const RepeatCase& c, std::ostream* out) { *out << c.name; }

class RepeatedGlyphs : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatedGlyphs, GoAsRepOnlyWhereTheTerminalRepeatsThem) {
    const RepeatCase& c = GetParam();
    RunOptions options;
    options.term = c.term;
    // What the machine running the tests sets is not the case's business.
    options.environment = {{"TMUX", ""}, {"VTE_VERSION", ""}};
    for (const auto& variable : c.environment) options.environment.push_back(variable);
    PtyRun run(options);
    ASSERT_TRUE(shows_text(run, kDisclaimerRow, kDisclaimerEnd));
    run.send("y");
    ASSERT_TRUE(shows_text(run, kPromptRow, kFirstPrompt));
    run.send("1\r15\r4\r14\r");
    ASSERT_TRUE(shows_text(run, testing_support::texts::kGuideKeys[2]));

    const std::vector<std::size_t> lengths = repeated_character_lengths(run.received());
    const auto beyond_latin1 = std::count_if(lengths.begin(), lengths.end(), [](std::size_t n) { return n > 2; });
    switch (c.repeats) {
    case terminal::Repetition::None:
        EXPECT_TRUE(lengths.empty()) << lengths.size() << " REP sent";
        break;
    case terminal::Repetition::Latin1:
        EXPECT_EQ(beyond_latin1, 0) << "REP after a character above U+00FF";
        break;
    case terminal::Repetition::AnyGlyph:
        EXPECT_GT(beyond_latin1, 0) << "the boxes' lines go as REP";
        break;
    }
    run.send("q");
    ASSERT_TRUE(shows_text(run, testing_support::texts::kAnotherMenu));
}

const RepeatCase kRepeatCases[] = {
    {"Xterm", "xterm", {}, terminal::Repetition::Latin1},
    {"Xterm256ColorOfVte", "xterm-256color", {{"VTE_VERSION", "7006"}}, terminal::Repetition::AnyGlyph},
    {"Vte", "vte-256color", {}, terminal::Repetition::AnyGlyph},
    {"Kitty", "xterm-kitty", {}, terminal::Repetition::AnyGlyph},
    {"XtermInsideTmux", "xterm-256color", {{"TMUX", "tmux-socket,1,0"}}, terminal::Repetition::None},
    {"Tmux", "tmux-256color", {}, terminal::Repetition::None},
    {"LinuxConsole", "linux", {}, terminal::Repetition::None},
    {"RxvtUnicode", "rxvt-unicode-256color", {}, terminal::Repetition::None},
};

INSTANTIATE_TEST_SUITE_P(Terminals, RepeatedGlyphs, ::testing::ValuesIn(kRepeatCases),
                         [](const ::testing::TestParamInfo<RepeatCase>& info) { return std::string(info.param.name); });

// --- locales made for the tests ------------------------------------------------------------

// Locales of 8-bit character sets are rarely installed; the tests build the two they need into
// a directory of their own and point the program at it with LOCPATH.
class Locales : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        directory_ = ::testing::TempDir() + "tmg_locales_" + std::to_string(::getpid());
        std::filesystem::create_directories(directory_);
        for (const char* charmap : {"ISO-8859-1", "IBM437"}) {
            const std::string target = directory_ + "/en_US." + charmap;
            const std::string command = "localedef -i en_US -f " + std::string(charmap) + " '" + target + "' >/dev/null 2>&1";
            [[maybe_unused]] const int ignored = std::system(command.c_str());
        }
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    // The options for a run in the locale en_US.<charmap>; nothing when it could not be built
    // (no localedef, or no locale sources on this machine).
    static std::optional<RunOptions> in_locale(const std::string& charmap) {
        const std::string name = "en_US." + charmap;
        if (!std::filesystem::exists(directory_ + "/" + name + "/LC_CTYPE")) return std::nullopt;
        RunOptions options;
        options.locale = name;
        options.environment.push_back({"LOCPATH", directory_});
        return options;
    }

    static std::string directory_;
};

std::string Locales::directory_;

#define SKIP_WITHOUT(options, charmap)                                                                   \
    if (!(options)) GTEST_SKIP() << "the locale en_US." charmap " cannot be built here (localedef and " \
                                    "the Debian package locales are needed)"

// --- code page 437 -------------------------------------------------------------------------

struct Cp437Case {
    const char* name;
    const char* term;
    const char* charmap;  // nullptr: the UTF-8 locale of the default options
};
void PrintTo(const Cp437Case& code_page, std::ostream* out) { *out << code_page.name; }

const Cp437Case kCp437Cases[] = {
    {"SynctermTerminal", "syncterm", nullptr},
    {"Ibm437Locale", "xterm", "IBM437"},
};

class CodePage437 : public Locales, public ::testing::WithParamInterface<Cp437Case> {
protected:
    std::optional<RunOptions> options() const {
        const Cp437Case& c = GetParam();
        std::optional<RunOptions> options = c.charmap ? in_locale(c.charmap) : std::optional<RunOptions>(RunOptions{});
        if (options) options->term = c.term;
        return options;
    }
};

// The bytes with every repeat of a glyph (a byte, then CSI n b) written out, as the terminal
// shows them.
std::string without_repeats(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes.compare(i, 2, "\x1b[") == 0 && !out.empty()) {
            std::size_t j = i + 2;
            while (j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9') ++j;
            if (j < bytes.size() && bytes[j] == 'b') {
                const int count = j > i + 2 ? std::stoi(bytes.substr(i + 2, j - i - 2)) : 1;
                out.append(static_cast<std::size_t>(count), out.back());
                i = j;
                continue;
            }
        }
        out += bytes[i];
    }
    return out;
}

TEST_P(CodePage437, TheMenusBoxesAreSentInTheCodePagesOwnBytes) {
    const auto options = this->options();
    SKIP_WITHOUT(options, "IBM437");
    PtyRun run(*options);
    ASSERT_TRUE(shows_text(run, kDisclaimerRow, kDisclaimerEnd));
    run.send("y");
    ASSERT_TRUE(shows_text(run, kPromptRow, kFirstPrompt));

    // ╔ 0xC9, ═ 0xCD, ╗ 0xBB, ╚ 0xC8, ╝ 0xBC.
    const std::string lines[] = {
        std::string(testing_support::trimmed(testing_support::texts::kBackgroundBoxTop)),
        std::string(testing_support::trimmed(testing_support::texts::kForegroundBoxTop)),
        std::string(testing_support::trimmed(testing_support::texts::kBoxBottom)),
    };
    const std::string bytes = without_repeats(run.received());
    for (const std::string& line : lines) {
        EXPECT_NE(bytes.find(line), std::string::npos) << "not sent: " << testing::PrintToString(line);
    }
    // Nothing went out as UTF-8: box drawing would begin with E2 94 or E2 95.
    EXPECT_EQ(bytes.find("\xE2\x94"), std::string::npos);
    EXPECT_EQ(bytes.find("\xE2\x95"), std::string::npos);
}

// 0xA4 is ñ in the code page: a character of the line, echoed as the same byte, and the line
// "1ñ" is no number.
TEST_P(CodePage437, AByteTypedAbove127IsThatCodesCharacter) {
    const auto options = this->options();
    SKIP_WITHOUT(options, "IBM437");
    PtyRun run(*options);
    ASSERT_TRUE(shows_text(run, kDisclaimerRow, kDisclaimerEnd));
    run.send("y");
    ASSERT_TRUE(shows_text(run, kPromptRow, kFirstPrompt));
    run.send("1");
    ASSERT_TRUE(shows_frame(run, kPromptRow, kFirstPrompt + "1"));
    const std::size_t before = run.received().size();
    run.send("\xA4");
    ASSERT_TRUE(run.wait_for([&](const VtermScreen&) { return run.received().find('\xA4', before) != std::string::npos; }))
        << "no echo of the byte 0xA4: " << testing::PrintToString(run.received().substr(before));
    run.send("\r");
    ASSERT_TRUE(shows_text(run, testing_support::texts::kRedoFromStart));
}

// Codes 128-159 typed or pasted at a prompt are the 8-bit controls to a terminal that honours
// them (the Linux console outside UTF-8 mode takes 0x9B as CSI): erase the screen, set the
// title, ask for a report. Only a terminal known to show them as glyphs gets them as they are;
// the line keeps the codes either way, so it is still no number.
TEST_P(CodePage437, EightBitControlsTypedAtAPromptReachOnlyATerminalThatShowsThemAsGlyphs) {
    const auto options = this->options();
    SKIP_WITHOUT(options, "IBM437");
    const bool shows_them_as_glyphs = std::string(GetParam().term).rfind("syncterm", 0) == 0;
    PtyRun run(*options);
    ASSERT_TRUE(shows_text(run, kDisclaimerRow, kDisclaimerEnd));
    run.send("y");
    ASSERT_TRUE(shows_frame(run, kPromptRow, kFirstPrompt));
    const std::size_t before = run.received().size();
    run.send("\x9b" "2J\x9d" "0;OWNED\x9c\x9b" "6n");
    ASSERT_TRUE(run.wait_for([&](const VtermScreen&) { return run.received().find("6n", before) != std::string::npos; }))
        << testing::PrintToString(run.received().substr(before));
    const std::string echoed = run.received().substr(before);
    EXPECT_EQ(output_check::first_foreign_output(echoed, terminal::GlyphEncoding::Cp437, shows_them_as_glyphs), "");
    if (shows_them_as_glyphs) {
        EXPECT_NE(echoed.find("\x9b" "2J\x9d" "0;OWNED\x9c\x9b" "6n"), std::string::npos) << testing::PrintToString(echoed);
    } else {
        EXPECT_NE(echoed.find("c2JY0;OWNEDLc6n"), std::string::npos) << "not their look-alikes: " << testing::PrintToString(echoed);
    }
    run.send("\r");
    ASSERT_TRUE(shows_text(run, testing_support::texts::kRedoFromStart));
}

INSTANTIATE_TEST_SUITE_P(Terminals, CodePage437, ::testing::ValuesIn(kCp437Cases),
                         [](const ::testing::TestParamInfo<Cp437Case>& info) { return std::string(info.param.name); });

// --- ASCII look-alikes ---------------------------------------------------------------------

class AsciiTerminal : public Locales {};

bool all_ascii(const std::string& bytes, std::size_t& where) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) > 127) {
            where = i;
            return false;
        }
    }
    return true;
}

TEST_F(AsciiTerminal, NoByteAbove127InTheWholeTour) {
    const auto options = in_locale("ISO-8859-1");
    SKIP_WITHOUT(options, "ISO-8859-1");
    PtyRun run(*options);
    std::vector<std::string> seen;
    std::string menu_box;
    const std::string problem = screen_tour::walk(run, [&](const screen_tour::Stop& stop, const VtermScreen& screen) {
        seen.push_back(stop.name);
        if (stop.name == "menu") menu_box = screen.row_text(4);
    });
    ASSERT_EQ(problem, "");
    EXPECT_EQ(seen.size(), 6u);
    std::size_t where = 0;
    EXPECT_TRUE(all_ascii(run.received(), where))
        << "byte " << testing::PrintToString(run.received().substr(where, 1)) << " at " << where << " after "
        << testing::PrintToString(run.received().substr(where >= 40 ? where - 40 : 0, 40));
    // The box lines as look-alikes, not as question marks.
    std::string lookalike = testing_support::texts::kBackgroundBoxTop;
    std::replace(lookalike.begin(), lookalike.end(), '\xC9', '+');
    std::replace(lookalike.begin(), lookalike.end(), '\xBB', '+');
    std::replace(lookalike.begin(), lookalike.end(), '\xCD', '=');
    EXPECT_EQ(menu_box.rfind(lookalike, 0), 0u) << menu_box;
}

// In Latin-1, é is the byte 0xE9: it is taken as the code page's é (130) and shown as its
// look-alike "e"; ¤ (0xA4), which the code page lacks, is dropped.
TEST_F(AsciiTerminal, BytesTypedInTheLocalesCharacterSetAreItsCharacters) {
    const auto options = in_locale("ISO-8859-1");
    SKIP_WITHOUT(options, "ISO-8859-1");
    PtyRun run(*options);
    ASSERT_TRUE(shows_text(run, kDisclaimerRow, kDisclaimerEnd));
    run.send("y");
    ASSERT_TRUE(shows_text(run, kPromptRow, kFirstPrompt));
    run.send("\xE9");
    ASSERT_TRUE(shows_text(run, kPromptRow, kFirstPrompt + "e"));
    run.send("\xA4" "5");
    ASSERT_TRUE(shows_text(run, kPromptRow, kFirstPrompt + "e5"));
    EXPECT_EQ(run.screen().cursor_column(), kTextColumn + 2);
    run.send("\r");
    ASSERT_TRUE(shows_text(run, testing_support::texts::kRedoFromStart));
    std::size_t where = 0;
    EXPECT_TRUE(all_ascii(run.received(), where)) << "byte at " << where;
}

}  // namespace
