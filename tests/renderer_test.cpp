// The renderer is judged by effect: its frames are fed to a terminal emulator, and what the
// emulator shows must be the console's screen. Byte counts are checked where economy is the point.
#include "terminal/renderer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "fuzz/terminal_output.h"
#include "guide/screen_flow.h"
#include "terminal/cp437.h"
#include "support/memory_device.h"
#include "support/vterm_screen.h"

namespace {

using console::Cell;
using terminal::ColorMode;
using console::CursorShape;
using terminal::GlyphEncoding;
using terminal::Renderer;
using console::Column;
using console::Row;
using console::ScreenState;
using testing_support::TerminalCursorShape;
using testing_support::VtermScreen;

ScreenState make_screen(int rows = 25, int columns = 80) {
    ScreenState s(console::Geometry{Row{rows}, Column{columns}});
    s.hide_cursor();
    return s;
}

void set_cell(ScreenState& s, int row, int column, Cell cell) { s.put({Row{row}, Column{column}}, cell); }

void put_text(ScreenState& s, int row, int column, std::string_view text, std::uint8_t attribute) {
    for (char ch : text) {
        if (column > s.columns().value()) break;
        set_cell(s, row, column++, Cell{static_cast<std::uint8_t>(ch), attribute});
    }
}

void fill(ScreenState& s, Cell cell) {
    for (int r = 1; r <= s.rows().value(); ++r)
        for (int c = 1; c <= s.columns().value(); ++c) set_cell(s, r, c, cell);
}

void place_cursor(ScreenState& s, int row, int column) { s.place_cursor({Row{row}, Column{column}}); }

void set_cursor_visible(ScreenState& s, bool visible) {
    if (visible) {
        s.show_cursor(s.cursor_shape());
    } else {
        s.hide_cursor();
    }
}

// The print window scrolls up by one, as the console scrolls it: row 1 is lost, the window's
// last row comes in blank.
void scroll_window(ScreenState& s, std::uint8_t attribute) {
    const std::uint8_t foreground = s.foreground(), background = s.background();
    s.set_colors(static_cast<std::uint8_t>(console::attribute_foreground(attribute) + (console::attribute_blinks(attribute) ? 16 : 0)),
                 console::attribute_background(attribute));
    s.scroll_window();
    s.set_colors(foreground, background);
}

bool is_blank(std::uint8_t code) { return code == 0 || code == ' '; }

constexpr std::uint8_t kFullBlock = 219;

char32_t expected_glyph(std::uint8_t code, GlyphEncoding encoding) {
    if (is_blank(code)) return U' ';
    if (encoding == GlyphEncoding::Utf8) return terminal::cp437_to_unicode(code);
    std::string bytes;
    terminal::append_glyph(bytes, code, encoding);
    return static_cast<unsigned char>(bytes[0]);
}

struct WalkSetup {
    const char* name;
    int screen_rows, screen_columns;
    int term_rows, term_columns;
    ColorMode colors;
    GlyphEncoding encoding;
    terminal::Repetition repeat = terminal::Repetition::None;
    bool direct_colors_apart = false;
    // The terminal's traits, as the renderer is told them and the emulated terminal has them.
    bool erase_in_background = true;
    bool bright_by_bold = false;
    bool bright_backgrounds = true;
    bool blink_by_sgr = true;
};
void PrintTo(const WalkSetup& setup, std::ostream* out) { *out << setup.name; }

// What a terminal does with what it is sent, besides libvterm's own rules.
struct TerminalTraits {
    bool bright_by_bold = false;      // a bright foreground is shown as bold with the dark color
    bool bright_backgrounds = true;   // a steady bright full block may be a blank in its color
    bool blink_by_sgr = true;         // blinking cells are sent as blinking
};

// A terminal without bce, made of libvterm, which has it: every erase (ED, EL, ECH), and every
// line feed (which scrolls at the bottom margin), happens in the terminal's default colors, and
// the colors are given back after it. A cell that an erase or a scroll left and that nothing
// wrote shows the default background, which the screen never has.
class WithoutBce {
public:
    explicit WithoutBce(VtermScreen& term) : term_(term) {}

    void feed(std::string_view bytes) {
        std::string out;
        std::size_t i = 0;
        while (i < bytes.size()) {
            if (bytes[i] == '\n') {
                out += "\x1b[0m\n" + pen_;
                ++i;
                continue;
            }
            if (bytes.substr(i, 2) != "\x1b[") {
                out += bytes[i++];
                continue;
            }
            std::size_t end = i + 2;
            while (end < bytes.size() && std::strchr("0123456789;? ", bytes[end]) != nullptr) ++end;
            if (end == bytes.size()) {
                out += bytes.substr(i);
                break;
            }
            const std::string_view sequence = bytes.substr(i, end - i + 1);
            const std::string_view parameters = sequence.substr(2, sequence.size() - 3);
            const char final_byte = bytes[end];
            if (final_byte == 'm') {
                // The colors since the last reset: what gives the pen back.
                const bool reset = parameters.empty() || parameters == "0" || parameters.starts_with("0;");
                pen_ = reset ? std::string(sequence) : pen_ + std::string(sequence);
                out += sequence;
            } else if (final_byte == 'J' || final_byte == 'K' || final_byte == 'X') {
                out += "\x1b[0m" + std::string(sequence) + pen_;
            } else {
                out += sequence;
            }
            i = end + 1;
        }
        term_.feed(out);
    }

private:
    VtermScreen& term_;
    std::string pen_;
};

// The SGR parameters the bytes hold, one entry each; a 256-color or 24-bit color ("38;5;n",
// "48;2;r;g;b") is one entry, its first number.
std::vector<int> sgr_parameters(const std::string& bytes) {
    std::vector<int> found;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
        std::size_t end = i + 2;
        while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
        if (end == bytes.size() || bytes[end] != 'm') continue;
        std::vector<int> numbers;
        std::string number;
        for (std::size_t k = i + 2; k <= end; ++k) {
            if (bytes[k] == ';' || bytes[k] == 'm') {
                numbers.push_back(number.empty() ? 0 : std::stoi(number));
                number.clear();
            } else {
                number += bytes[k];
            }
        }
        for (std::size_t k = 0; k < numbers.size(); ++k) {
            found.push_back(numbers[k]);
            if ((numbers[k] == 38 || numbers[k] == 48) && k + 1 < numbers.size()) k += numbers[k + 1] == 5 ? 2u : 4u;
        }
    }
    return found;
}

// Compares every cell of the terminal with the screen (the terminal beyond the screen must be
// black) and the cursor with the screen's cursor. Reports a few mismatches at most.
void expect_terminal_shows(const VtermScreen& term, const ScreenState& s, ColorMode mode,
                           GlyphEncoding encoding, TerminalTraits traits = {}) {
    int failures = 0;
    for (int r = 1; r <= term.rows() && failures < 5; ++r) {
        for (int c = 1; c <= term.columns() && failures < 5; ++c) {
            bool on_screen = r <= s.rows().value() && c <= s.columns().value();
            Cell want = on_screen ? s.at(Row{r}, Column{c}) : Cell{' ', 0x07};
            if (!traits.blink_by_sgr) want.attribute &= 0x7F;
            const int foreground = console::attribute_foreground(want.attribute);
            const bool block_may_be_blank = traits.bright_backgrounds || foreground < 8;
            auto shown = term.cell(r, c);
            // A steady full block may be drawn as a blank in its color, which looks the same
            // (except in the code page's own bytes, whose terminals draw the block from their font).
            if (want.code == kFullBlock && !console::attribute_blinks(want.attribute) && encoding != GlyphEncoding::Cp437 &&
                block_may_be_blank && shown.text == U" ") {
                // A blank shows nothing of the bold that a bright foreground before it left on.
                const bool blank_in_its_color = traits.bright_by_bold && !shown.blink && !shown.reverse && !shown.underline &&
                                                term.color_shows(shown.background, foreground, mode);
                if (!term.shows_full_block(r, c, foreground, mode) && !blank_in_its_color) {
                    ++failures;
                    ADD_FAILURE() << "shows " << term.describe(r, c) << ", screen has a full block in color "
                                  << int(console::attribute_foreground(want.attribute));
                }
                continue;
            }
            bool ok = shown.glyph == expected_glyph(want.code, encoding) && shown.text.size() == 1 &&
                      term.color_shows(shown.background, console::attribute_background(want.attribute), mode) &&
                      shown.blink == console::attribute_blinks(want.attribute) && (traits.bright_by_bold || !shown.bold) &&
                      !shown.reverse && !shown.underline;
            if (ok && !is_blank(want.code)) {
                if (traits.bright_by_bold) {
                    ok = shown.bold == (foreground >= 8) && term.color_shows(shown.foreground, foreground & 7, mode);
                } else {
                    ok = term.color_shows(shown.foreground, foreground, mode);
                }
            }
            if (!ok) {
                ++failures;
                ADD_FAILURE() << "shows " << term.describe(r, c) << ", screen has code " << int(want.code)
                              << " attribute " << int(want.attribute) << (on_screen ? "" : " (beyond the screen)");
            }
        }
    }
    if (s.cursor_visible()) {
        EXPECT_TRUE(term.cursor_visible());
        EXPECT_EQ(term.cursor_row(), std::min<int>(s.cursor().row.value(), term.rows()));
        EXPECT_EQ(term.cursor_column(), std::min<int>(s.display_cursor().column.value(), term.columns()));
        EXPECT_EQ(term.cursor_shape(), s.cursor_shape() == CursorShape::Underline ? TerminalCursorShape::Underline
                                                                                 : TerminalCursorShape::Block);
    } else {
        EXPECT_FALSE(term.cursor_visible());
    }
}

// How many CSI sequences with the final byte `final_byte` the bytes hold.
int count_csi(const std::string& bytes, char final_byte) {
    int count = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
        std::size_t j = i + 2;
        while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) ++j;
        if (j < bytes.size() && bytes[j] == final_byte) ++count;
    }
    return count;
}

int count_sgr(const std::string& bytes) { return count_csi(bytes, 'm'); }

// ---------------------------------------------------------------------------------------------
// A random walk of screen changes, compared after every frame.

class RendererWalk : public ::testing::TestWithParam<WalkSetup> {};

TEST_P(RendererWalk, TerminalAlwaysShowsTheScreen) {
    const WalkSetup& setup = GetParam();
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        auto pick = [&rng](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
        auto any_attribute = [&] { return static_cast<std::uint8_t>(pick(0, 255)); };
        // Mostly what the guide writes: text, lines, shades, blanks.
        auto any_code = [&]() -> std::uint8_t {
            static constexpr std::uint8_t kCommon[] = {' ', ' ', 0, 0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC, 0xB1, 0xDB, 0xFF, 1, 127};
            int kind = pick(0, 3);
            if (kind == 0) return kCommon[pick(0, static_cast<int>(std::size(kCommon)) - 1)];
            if (kind == 1) return static_cast<std::uint8_t>(pick(0, 255));
            return static_cast<std::uint8_t>(pick('0', 'z'));
        };

        ScreenState s = make_screen(setup.screen_rows, setup.screen_columns);
        terminal::RendererOptions options;
        options.encoding = setup.encoding;
        options.colors = setup.colors;
        options.repeat = setup.repeat;
        options.direct_colors_apart = setup.direct_colors_apart;
        options.erase_in_background = setup.erase_in_background;
        options.bright_by_bold = setup.bright_by_bold;
        options.bright_backgrounds = setup.bright_backgrounds;
        options.blink_by_sgr = setup.blink_by_sgr;
        const TerminalTraits traits{setup.bright_by_bold, setup.bright_backgrounds, setup.blink_by_sgr};
        Renderer renderer(options);
        renderer.set_terminal_size(Row{setup.term_rows}, Column{setup.term_columns});
        VtermScreen term(setup.term_rows, setup.term_columns);
        WithoutBce without_bce(term);
        const auto show = [&](const std::string& bytes) {
            if (setup.erase_in_background) {
                term.feed(bytes);
            } else {
                without_bce.feed(bytes);
            }
        };
        // Whatever an earlier program left on the terminal, in its own colors.
        term.feed("\x1b[44;33;1mleft over\x1b[7m by an earlier program\r\n\x1b[4munderlined\x1b[3;5r");

        int bells = 0;
        for (int step = 0; step < 200; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            int action = pick(0, 99);
            bool nothing_changed = false;
            if (action < 25) {
                for (int n = pick(1, 12); n > 0; --n) {
                    const Cell cell{any_code(), any_attribute()};
                    const int row = pick(1, s.rows().value());
                    set_cell(s, row, pick(1, s.columns().value()), cell);
                }
            } else if (action < 45) {
                int row = pick(1, s.rows().value()), column = pick(1, s.columns().value());
                std::uint8_t attribute = any_attribute();
                // Half the runs are of one glyph, as the guide's lines and shades are.
                const int one_code = pick(0, 1) ? any_code() : -1;
                for (int n = pick(1, 40); n > 0 && column <= s.columns().value(); --n) {
                    set_cell(s, row, column++, Cell{one_code >= 0 ? static_cast<std::uint8_t>(one_code) : any_code(), attribute});
                }
            } else if (action < 57) {
                std::uint8_t attribute = pick(0, 1) ? 0x07 : any_attribute();
                for (int n = pick(1, 3); n > 0; --n) scroll_window(s, attribute);
                if (pick(0, 1)) put_text(s, s.window_bottom().value(), 1, "scrolled in", attribute);
            } else if (action < 61) {
                std::uint8_t attribute = pick(0, 1) ? 0x07 : any_attribute();
                fill(s, Cell{' ', attribute});
            } else if (action < 75) {
                const int row = pick(1, s.window_bottom().value());
                const int column = pick(1, s.columns().value() + 1);
                const bool visible = pick(0, 3) != 0;
                const CursorShape shape = pick(0, 1) ? CursorShape::Underline : CursorShape::HalfBlock;
                place_cursor(s, row, column);
                if (visible) {
                    s.show_cursor(shape);
                } else {
                    s.hide_cursor();
                }
            } else if (action < 85) {
                // Typing: one character at the cursor, the cursor after it.
                console::Position at = s.cursor();
                if (at.column > s.columns()) {
                    at.column = Column{1};
                    if (at.row < s.window_bottom()) ++at.row;
                }
                s.put(at, Cell{static_cast<std::uint8_t>(pick('0', '9')), s.attribute()});
                s.place_cursor({at.row, at.column + 1});
            } else if (action < 88) {
                renderer.invalidate();
            } else {
                nothing_changed = step > 0;  // the very first frame still has everything to draw
            }
            bool bell = pick(0, 9) == 0;
            std::string out = std::string(renderer.draw(s, bell));
            if (bell) ++bells;
            if (nothing_changed) {
                EXPECT_EQ(out, bell ? "\a" : "");
            }
            EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), bell ? 1 : 0);
            show(out);
            expect_terminal_shows(term, s, setup.colors, setup.encoding, traits);
            // What the terminal lacks is never sent: SGR 90-97 where bright goes as bold,
            // 100-107 without bright backgrounds, 5 without blinking.
            for (const int parameter : sgr_parameters(out)) {
                if (setup.bright_by_bold) {
                    EXPECT_FALSE(parameter >= 90 && parameter <= 97) << parameter;
                }
                if (!setup.bright_backgrounds) {
                    EXPECT_FALSE(parameter >= 100 && parameter <= 107) << parameter;
                }
                if (!setup.blink_by_sgr) {
                    EXPECT_NE(parameter, 5);
                }
            }
            EXPECT_EQ(term.bell_count(), bells);
            if (HasFailure()) return;
        }

        // The end hands the terminal back: the cursor shown at the console's cursor in the
        // terminal's own shape, and text written afterwards in the terminal's own colors.
        place_cursor(s, 7, 1);
        show(renderer.finish(s));
        EXPECT_TRUE(term.cursor_visible());
        EXPECT_EQ(term.cursor_row(), 7);
        EXPECT_EQ(term.cursor_column(), 1);
        EXPECT_EQ(term.cursor_shape(), TerminalCursorShape::Block);
        term.feed("Z");
        EXPECT_TRUE(term.cell(7, 1).foreground.is_default);
        EXPECT_TRUE(term.cell(7, 1).background.is_default);
        EXPECT_FALSE(term.cell(7, 1).blink);
    }
}

const WalkSetup kWalks[] = {
    {"Ansi16", 25, 80, 25, 80, ColorMode::Ansi16, GlyphEncoding::Utf8},
    {"Palette256", 25, 80, 25, 80, ColorMode::Palette256, GlyphEncoding::Utf8},
    {"TrueColor", 25, 80, 25, 80, ColorMode::TrueColor, GlyphEncoding::Utf8},
    {"LargerTerminal", 25, 80, 30, 100, ColorMode::Ansi16, GlyphEncoding::Utf8},
    {"LargerTerminalTrueColor", 25, 80, 31, 81, ColorMode::TrueColor, GlyphEncoding::Utf8},
    {"TerminalOf24Rows", 25, 80, 24, 80, ColorMode::Ansi16, GlyphEncoding::Utf8},
    {"NarrowTerminal", 25, 80, 25, 60, ColorMode::Palette256, GlyphEncoding::Utf8},
    {"FortyColumns", 25, 40, 25, 80, ColorMode::Ansi16, GlyphEncoding::Utf8},
    {"FiftyRows", 50, 80, 50, 80, ColorMode::TrueColor, GlyphEncoding::Utf8},
    {"Ascii", 25, 80, 25, 80, ColorMode::Ansi16, GlyphEncoding::Ascii},
    {"RepeatingAnyGlyph", 25, 80, 25, 80, ColorMode::Ansi16, GlyphEncoding::Utf8, terminal::Repetition::AnyGlyph},
    {"RepeatingLatin1", 25, 80, 25, 80, ColorMode::TrueColor, GlyphEncoding::Utf8, terminal::Repetition::Latin1},
    {"RepeatingOnALargerTerminal", 25, 80, 30, 100, ColorMode::Palette256, GlyphEncoding::Utf8, terminal::Repetition::AnyGlyph},
    {"RepeatingOnANarrowTerminal", 25, 80, 25, 60, ColorMode::Ansi16, GlyphEncoding::Utf8, terminal::Repetition::AnyGlyph},
    {"RepeatingAscii", 25, 80, 25, 80, ColorMode::Ansi16, GlyphEncoding::Ascii, terminal::Repetition::Latin1},
    {"TrueColorApart", 25, 80, 25, 80, ColorMode::TrueColor, GlyphEncoding::Utf8, terminal::Repetition::Latin1, true},
    // Terminals without some trait.
    {"WithoutBce", 25, 80, 25, 80, ColorMode::Ansi16, GlyphEncoding::Utf8, terminal::Repetition::Latin1, false, false},
    {"WithoutBceOnALargerTerminal", 25, 80, 30, 100, ColorMode::TrueColor, GlyphEncoding::Utf8, terminal::Repetition::AnyGlyph, false,
     false},
    {"WithoutBceWholeScroll", 25, 80, 25, 80, ColorMode::Palette256, GlyphEncoding::Utf8, terminal::Repetition::None, false, false},
    {"BrightByBold", 25, 80, 25, 80, ColorMode::Ansi16, GlyphEncoding::Utf8, terminal::Repetition::None, false, true, true},
    {"LinuxConsole", 25, 80, 25, 80, ColorMode::Ansi16, GlyphEncoding::Utf8, terminal::Repetition::None, false, true, true, false},
    {"WithoutBrightBackgrounds", 25, 80, 25, 80, ColorMode::Ansi16, GlyphEncoding::Utf8, terminal::Repetition::Latin1, false, true,
     false, false},
    {"WithoutSgrBlink", 25, 80, 25, 80, ColorMode::TrueColor, GlyphEncoding::Utf8, terminal::Repetition::Latin1, false, true, false,
     true, false},
};

INSTANTIATE_TEST_SUITE_P(Setups, RendererWalk, ::testing::ValuesIn(kWalks),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Single situations.

struct Rig {
    explicit Rig(ColorMode mode = ColorMode::Ansi16, int rows = 25, int columns = 80)
        : mode(mode), renderer({GlyphEncoding::Utf8, mode}), term(rows, columns) {
        renderer.set_terminal_size(Row{rows}, Column{columns});
    }
    std::string show(const ScreenState& s, bool bell = false) {
        std::string out = std::string(renderer.draw(s, bell));
        term.feed(out);
        return out;
    }
    ColorMode mode;
    Renderer renderer;
    VtermScreen term;
};

ScreenState busy_screen() {
    ScreenState s = make_screen();
    for (int r = 1; r <= 24; ++r) {
        std::string line = "Line " + std::to_string(r) + " of a busy screen, with ╔═╗ boxes and colors";
        for (int c = 1; c <= 80; ++c) {
            set_cell(s, r, c,
                     Cell{static_cast<std::uint8_t>(c <= static_cast<int>(line.size()) ? line[static_cast<std::size_t>(c - 1)] : ' '),
                          static_cast<std::uint8_t>((r * 7 + c / 10) & 0x7F)});
        }
    }
    put_text(s, 25, 1, "1       2       3", 0x70);
    return s;
}

TEST(Renderer, UnchangedScreenSendsNothing) {
    for (bool visible : {false, true}) {
        Rig rig;
        ScreenState s = busy_screen();
        set_cursor_visible(s, visible);
        place_cursor(s, 10, 81);
        rig.show(s);
        EXPECT_EQ(rig.show(s), "");
        EXPECT_EQ(rig.show(s, true), "\a");
    }
}

// The renderer judges every screen by its own shadow of the terminal, whichever screen it is
// shown: a copy taken before the drawn screen changed, a screen made anew in the same place,
// and a second screen shown in turn.
TEST(Renderer, AnotherScreenOrACopyIsComparedInFull) {
    enum class Other { CopyTakenEarlier, MadeAnewInPlace, SecondScreen };
    for (Other other : {Other::CopyTakenEarlier, Other::MadeAnewInPlace, Other::SecondScreen}) {
        SCOPED_TRACE(static_cast<int>(other));
        Rig rig;
        ScreenState s = busy_screen();
        ScreenState earlier = s;
        ScreenState second = busy_screen();
        put_text(second, 12, 1, "only on the second screen", 0x1E);
        put_text(s, 5, 1, "changed after the copy", 0x4F);
        rig.show(s);
        const ScreenState* next = &s;
        switch (other) {
        case Other::CopyTakenEarlier: next = &earlier; break;
        case Other::MadeAnewInPlace:
            s = make_screen();
            put_text(s, 2, 3, "new", 0x07);
            break;
        case Other::SecondScreen: next = &second; break;
        }
        rig.show(*next);
        expect_terminal_shows(rig.term, *next, rig.mode, GlyphEncoding::Utf8);
        // And back to the first screen, which has not changed since it was last drawn in part.
        rig.show(s);
        expect_terminal_shows(rig.term, s, rig.mode, GlyphEncoding::Utf8);
    }
}

TEST(Renderer, TypingAtThePromptCostsAFewBytes) {
    for (ColorMode mode : {ColorMode::Ansi16, ColorMode::Palette256, ColorMode::TrueColor}) {
        Rig rig(mode);
        ScreenState s = make_screen();
        put_text(s, 5, 1, "Border background? ", 0x0B);
        set_cursor_visible(s, true);
        place_cursor(s, 5, 20);
        rig.show(s);

        set_cell(s, 5, 20, Cell{'5', 0x0B});
        place_cursor(s, 5, 21);
        EXPECT_LE(rig.show(s).size(), 2u) << "an echoed digit";
        expect_terminal_shows(rig.term, s, mode, GlyphEncoding::Utf8);

        set_cell(s, 5, 20, Cell{' ', 0x0B});
        place_cursor(s, 5, 20);
        EXPECT_LE(rig.show(s).size(), 8u) << "a backspace";
        expect_terminal_shows(rig.term, s, mode, GlyphEncoding::Utf8);
    }
}

// A character typed at the cursor goes as its glyph alone, its colors first where they
// differ; one typed just before its twin on a terminal that repeats goes the same way, and
// one typed where the cursor does not follow goes with the move to where it stands.
TEST(Renderer, TypedCharacterTakesItsColorsAndLeavesTheCursorRight) {
    struct Case {
        const char* what;
        terminal::Repetition repeat;
        std::uint8_t attribute;  // the typed character's
        char twin;               // already in the cell after it
        int cursor_after;        // the column the screen's cursor goes to
        std::size_t most;        // bytes of its frame
    };
    const Case cases[] = {
        {"in the pen's colors", terminal::Repetition::None, 0x0B, ' ', 21, 1},
        {"in other colors", terminal::Repetition::None, 0x1E, ' ', 21, 12},
        {"before its twin", terminal::Repetition::Latin1, 0x0B, '7', 21, 1},
        {"with the cursor left behind", terminal::Repetition::None, 0x0B, ' ', 20, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        terminal::RendererOptions options;
        options.repeat = c.repeat;
        Renderer renderer(options);
        renderer.set_terminal_size(Row{25}, Column{80});
        VtermScreen term(25, 80);
        ScreenState s = make_screen();
        put_text(s, 5, 1, "Border background? ", 0x0B);
        set_cell(s, 5, 21, Cell{static_cast<std::uint8_t>(c.twin), 0x0B});
        set_cursor_visible(s, true);
        place_cursor(s, 5, 20);
        term.feed(std::string(renderer.draw(s, false)));

        set_cell(s, 5, 20, Cell{'7', c.attribute});
        place_cursor(s, 5, c.cursor_after);
        const std::string out = std::string(renderer.draw(s, false));
        term.feed(out);
        EXPECT_LE(out.size(), c.most);
        EXPECT_NE(out.find('7'), std::string::npos);
        expect_terminal_shows(term, s, ColorMode::Ansi16, GlyphEncoding::Utf8);
    }
}

TEST(Renderer, ColorChangeSendsOnlyTheChangedPart) {
    // The longest a foreground-only SGR can be in each mode, plus the character itself.
    struct Case {
        ColorMode mode;
        std::size_t most;
    };
    for (Case c : {Case{ColorMode::Ansi16, 6}, Case{ColorMode::Palette256, 12}, Case{ColorMode::TrueColor, 20}}) {
        Rig rig(c.mode);
        ScreenState s = make_screen();
        put_text(s, 3, 1, "Ready: ", 0x17);
        set_cursor_visible(s, true);
        place_cursor(s, 3, 8);
        rig.show(s);

        set_cell(s, 3, 8, Cell{'!', 0x1E});
        place_cursor(s, 3, 9);
        EXPECT_LE(rig.show(s).size(), c.most);
        expect_terminal_shows(rig.term, s, c.mode, GlyphEncoding::Utf8);
    }
}

// Where a terminal loses the background of an SGR that gives both colors as 24-bit colors,
// no SGR holds both: from a reset, a change of both, with and without blinking.
TEST(Renderer, DirectColorsApartNeverShareAnSgr) {
    terminal::RendererOptions options{GlyphEncoding::Utf8, ColorMode::TrueColor};
    options.direct_colors_apart = true;
    Renderer renderer(options);
    renderer.set_terminal_size(Row{25}, Column{80});
    VtermScreen term(25, 80);
    ScreenState s = make_screen();
    std::string sent;
    for (const int attribute : {0x1E, 0x4F, 0xC2, 0x07, 0x9D}) {
        put_text(s, 2, 1, "colors", static_cast<std::uint8_t>(attribute));
        put_text(s, 3, 5, "and more", static_cast<std::uint8_t>(attribute ^ 0x77));
        const std::string out = std::string(renderer.draw(s, 0));
        term.feed(out);
        sent += out;
        expect_terminal_shows(term, s, ColorMode::TrueColor, GlyphEncoding::Utf8);
    }
    // Every SGR of what was sent: at most one 24-bit color in each.
    int both = 0, colors = 0;
    for (std::size_t at = sent.find("\x1b["); at != std::string::npos; at = sent.find("\x1b[", at + 1)) {
        const std::size_t end = sent.find_first_not_of("0123456789;", at + 2);
        if (end == std::string::npos || sent[end] != 'm') continue;
        const std::string sgr = sent.substr(at, end - at);
        const bool foreground = sgr.find("38;2;") != std::string::npos, background = sgr.find("48;2;") != std::string::npos;
        colors += foreground + background;
        both += foreground && background;
    }
    EXPECT_GT(colors, 10);
    EXPECT_EQ(both, 0);
}

TEST(Renderer, RunsOfOneAttributeShareOneSgr) {
    Rig rig(ColorMode::TrueColor);
    ScreenState s = make_screen();
    put_text(s, 1, 1, std::string(40, 'A'), 0x1E);
    put_text(s, 1, 41, std::string(40, 'B'), 0x4F);
    put_text(s, 12, 11, "a run across the middle of the screen", 0x1E);
    std::string out = rig.show(s);
    // The clearing pen, then one per change of attribute along the way.
    EXPECT_LE(count_sgr(out), 5);
    expect_terminal_shows(rig.term, s, rig.mode, GlyphEncoding::Utf8);
}

TEST(Renderer, ScrollOfTheWindowCostsFarLessThanARepaint) {
    struct Case {
        int term_rows, term_columns;
    };
    for (Case c : {Case{25, 80}, Case{24, 80}, Case{30, 100}}) {
        SCOPED_TRACE(std::to_string(c.term_rows) + "x" + std::to_string(c.term_columns));
        Rig rig(ColorMode::Ansi16, c.term_rows, c.term_columns);
        ScreenState s = busy_screen();
        std::size_t repaint = rig.show(s).size();

        scroll_window(s, 0x07);
        put_text(s, 24, 1, "the newest line", 0x07);
        std::string out = rig.show(s);
        EXPECT_LT(out.size() * 10, repaint) << out.size() << " bytes against " << repaint;
        expect_terminal_shows(rig.term, s, rig.mode, GlyphEncoding::Utf8);
    }
}

// Row 25 lies below the print window; when it is blank, scrolling the whole terminal moves
// nothing that shows, and saves setting a scroll region up and back.
TEST(Renderer, ScrollAboveABlankLastRowNeedsNoScrollRegion) {
    for (bool last_row_blank : {true, false}) {
        SCOPED_TRACE(last_row_blank ? "row 25 blank" : "row 25 written");
        Rig rig;
        ScreenState s = busy_screen();
        if (last_row_blank) put_text(s, 25, 1, std::string(80, ' '), 0x07);
        rig.show(s);
        scroll_window(s, 0x07);
        put_text(s, 24, 1, "the newest line", 0x07);
        const std::string out = rig.show(s);
        EXPECT_EQ(count_csi(out, 'r') == 0, last_row_blank) << testing::PrintToString(out);
        expect_terminal_shows(rig.term, s, rig.mode, GlyphEncoding::Utf8);
    }
}

// A line ended at a prompt and the next prompt typed below it: the cursor goes where typing
// takes it, so it is not hidden and shown around the frame.
TEST(Renderer, FrameThatOnlyTypesOnFromTheCursorKeepsTheCursorShown) {
    Rig rig;
    ScreenState s = make_screen();
    put_text(s, 20, 1, " FIRST PROMPT : 5", 0x0B);
    set_cursor_visible(s, true);
    place_cursor(s, 20, 18);
    rig.show(s);
    put_text(s, 21, 1, " SECOND PROMPT : ", 0x0D);
    place_cursor(s, 21, 18);
    const std::string out = rig.show(s);
    EXPECT_EQ(out.find("\x1b[?25"), std::string::npos) << testing::PrintToString(out);
    EXPECT_EQ(out.rfind("\r\n", 0), 0u) << testing::PrintToString(out);
    expect_terminal_shows(rig.term, s, rig.mode, GlyphEncoding::Utf8);

    // A cell elsewhere is drawn with the cursor hidden.
    set_cell(s, 2, 70, Cell{'#', 0x0E});
    put_text(s, 21, 18, "7", 0x0D);
    place_cursor(s, s.cursor().row.value(), 19);
    EXPECT_EQ(rig.show(s).rfind("\x1b[?25l", 0), 0u);
    expect_terminal_shows(rig.term, s, rig.mode, GlyphEncoding::Utf8);
}

// A blank shows no foreground: where only its background changes, the color change names
// the background alone, or the foreground the letter after it needs.
TEST(Renderer, BlanksChangeOnlyTheBackgroundTheyShow) {
    Rig rig;
    ScreenState s = make_screen();
    put_text(s, 5, 1, "Text", 0x1E);
    rig.show(s);
    put_text(s, 5, 5, "   ", 0x42);  // green on red, the green never seen
    std::string out = rig.show(s);
    EXPECT_NE(out.find("\x1b[41m"), std::string::npos) << testing::PrintToString(out);
    EXPECT_EQ(out.find("32"), std::string::npos) << testing::PrintToString(out);
    expect_terminal_shows(rig.term, s, rig.mode, GlyphEncoding::Utf8);

    put_text(s, 7, 1, " Menu", 0x5F);  // a blank before white on magenta
    out = rig.show(s);
    EXPECT_EQ(count_sgr(out), 1) << testing::PrintToString(out);
    expect_terminal_shows(rig.term, s, rig.mode, GlyphEncoding::Utf8);
}

// The end hands the terminal back without showing a cursor that the last frame shows.
TEST(Renderer, HandBackShowsTheCursorOnlyWhereItIsHidden) {
    for (bool visible : {true, false}) {
        Rig rig;
        ScreenState s = busy_screen();
        set_cursor_visible(s, visible);
        place_cursor(s, 12, 3);
        const std::string shown = rig.show(s);
        const std::string end = rig.renderer.finish(s);
        rig.term.feed(end);
        EXPECT_EQ(end.find("\x1b[?25h") != std::string::npos, !visible) << testing::PrintToString(end);
        EXPECT_TRUE(rig.term.cursor_visible());
        EXPECT_NE(end.find("\x1b[0m"), std::string::npos);
    }
}

// The cursor style a terminal reported is the one it gets back (DECSCUSR, CSI n SP q), at
// the end and while the program is stopped; a style out of range gives the nearest.
TEST(Renderer, HandBackGivesBackTheCursorStyleReported) {
    for (int style = -1; style <= 7; ++style) {
        terminal::RendererOptions options;
        options.cursor_style = style;
        Renderer renderer(options);
        const int given_back = std::clamp(style, 0, 6);
        const std::string decscusr = "\x1b[" + std::to_string(given_back) + " q";
        EXPECT_NE(renderer.hand_back_bytes().find(decscusr), std::string::npos) << style;
        EXPECT_EQ(renderer.hand_back(), renderer.hand_back_bytes()) << style;
        EXPECT_EQ(std::count(renderer.hand_back_bytes().begin(), renderer.hand_back_bytes().end(), 'q'), 1) << style;
    }
}

// The Linux console's cursor shape after `bytes`, as it reads them: its own CSI ? n c sets it
// (0 its default, 2 an underline, 4 the lower half), DECSCUSR is ignored. `shape` is kept
// where the bytes set none.
int console_cursor_after(std::string_view bytes, int shape) {
    for (std::size_t at = bytes.find("\x1b[?"); at != std::string_view::npos; at = bytes.find("\x1b[?", at + 1)) {
        std::size_t end = at + 3;
        while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9') ++end;
        if (end < bytes.size() && bytes[end] == 'c' && end > at + 3) shape = std::stoi(std::string(bytes.substr(at + 3, end - at - 3)));
    }
    return shape;
}

// A renderer for the Linux console, and the cursor shape the console shows after its bytes.
struct ConsoleCursorRig {
    ConsoleCursorRig() : renderer(options()) { renderer.set_terminal_size(Row{25}, Column{80}); }
    static terminal::RendererOptions options() {
        terminal::RendererOptions o;
        o.cursor_shapes = terminal::CursorShapes::Linux;
        o.cursor_style = 4;  // a reported DECSCUSR style means nothing there
        return o;
    }
    void show(std::string_view bytes) {
        sent += bytes;
        shape = console_cursor_after(bytes, shape);
    }
    Renderer renderer;
    std::string sent;
    int shape = -1;
};

// The console ignores DECSCUSR: overwrite and insert typing show there by its own sequence,
// an underline and the lower half block, and the end (as the hand-back while stopped and on
// a crash) gives it its own default shape back. No DECSCUSR goes to it at all.
TEST(Renderer, TheLinuxConsoleGetsItsCursorShapesByItsOwnSequence) {
    ConsoleCursorRig rig;
    ScreenState s = busy_screen();
    place_cursor(s, 20, 5);
    const auto drawn = [&](std::optional<CursorShape> shape) {
        return [&s, &rig, shape] {
            s.show_cursor(shape.value_or(CursorShape::HalfBlock));
            if (!shape) s.hide_cursor();
            return std::string(rig.renderer.draw(s, 0));
        };
    };
    struct Step {
        const char* what;
        std::function<std::string()> bytes;
        int console_shape;
    };
    const Step steps[] = {
        {"overwrite", drawn(CursorShape::Underline), 2},
        {"insert", drawn(CursorShape::HalfBlock), 4},
        {"hidden", drawn(std::nullopt), 4},
        {"overwrite again", drawn(CursorShape::Underline), 2},
        {"insert again", drawn(CursorShape::HalfBlock), 4},
        {"stopped", [&] { return std::string(rig.renderer.hand_back()); }, 0},
        {"running again", drawn(CursorShape::HalfBlock), 4},
        {"the end", [&] { return rig.renderer.finish(s); }, 0},
    };
    for (const Step& step : steps) {
        rig.show(step.bytes());
        EXPECT_EQ(rig.shape, step.console_shape) << step.what;
    }
    EXPECT_EQ(rig.sent.find(" q"), std::string::npos) << testing::PrintToString(rig.sent);
    EXPECT_EQ(console_cursor_after(rig.renderer.hand_back_bytes(), 4), 0) << "the crash path's hand-back";
}

// Elsewhere the cursor goes by DECSCUSR, never by the console's sequence.
TEST(Renderer, OtherTerminalsNeverGetTheConsolesCursorSequence) {
    Rig rig;
    ScreenState s = busy_screen();
    place_cursor(s, 20, 5);
    for (const CursorShape shape : {CursorShape::Underline, CursorShape::HalfBlock}) {
        s.show_cursor(shape);
        const std::string frame = rig.show(s);
        EXPECT_EQ(console_cursor_after(frame, -1), -1) << testing::PrintToString(frame);
        EXPECT_NE(frame.find(" q"), std::string::npos) << testing::PrintToString(frame);
    }
    const std::string end = rig.renderer.finish(s);
    EXPECT_EQ(console_cursor_after(end, -1), -1) << testing::PrintToString(end);
}

// Without bce, a cell that an erase or a scroll left shows the terminal's default background
// (WithoutBce): the renderer writes every cell instead, and the terminal shows the screen. The
// same frames from a renderer told of bce leave such cells, which the emulated terminal shows.
TEST(Renderer, WithoutBceNoCellIsLeftToAnEraseOrAScroll) {
    for (const bool bce : {true, false}) {
        SCOPED_TRACE(bce ? "renderer told of bce" : "renderer told of no bce");
        terminal::RendererOptions options;
        options.erase_in_background = bce;
        Renderer renderer(options);
        renderer.set_terminal_size(Row{25}, Column{80});
        VtermScreen term(25, 80);
        WithoutBce without_bce(term);
        int default_cells = 0;
        std::string all;
        const auto show = [&](const ScreenState& s) {
            const std::string out(renderer.draw(s, 0));
            all += out;
            without_bce.feed(out);
            for (int r = 1; r <= 25; ++r)
                for (int c = 1; c <= 80; ++c) default_cells += term.cell(r, c).background.is_default ? 1 : 0;
        };
        // A screen cleared to blue, text on it; a row emptied; the window scrolled twice.
        ScreenState s = make_screen();
        fill(s, Cell{' ', 0x17});
        put_text(s, 3, 5, "a line of text on blue", 0x1E);
        put_text(s, 24, 1, "the last row of the window", 0x1F);
        show(s);
        put_text(s, 3, 5, "                      ", 0x17);
        show(s);
        scroll_window(s, 0x17);
        scroll_window(s, 0x17);
        put_text(s, 24, 1, "in", 0x1F);
        show(s);
        if (bce) {
            EXPECT_GT(default_cells, 0) << "the emulated terminal shows what bce would have filled";
            continue;
        }
        EXPECT_EQ(default_cells, 0);
        expect_terminal_shows(term, s, ColorMode::Ansi16, GlyphEncoding::Utf8);
        EXPECT_EQ(count_csi(all, 'K'), 0);
        EXPECT_EQ(count_csi(all, 'X'), 0);
    }
}

// The Linux console's 16 colors: a bright foreground is bold with the dark color, a dark one
// after it turns bold off; a bright full block stays the block, as there is no bright
// background for a blank; without SGR 5 a blinking cell goes steady.
TEST(Renderer, TerminalTraitsChangeOnlyHowTheColorsGo) {
    struct Case {
        const char* name;
        bool bright_by_bold, bright_backgrounds, blink_by_sgr;
        Cell first, second;                 // at (5, 1) and (5, 2)
        std::vector<int> wanted_parameters;  // in the SGRs of the frame
        std::vector<int> absent_parameters;
    };
    const Case cases[] = {
        {"yellow then brown by bold", true, true, true, {'a', 0x0E}, {'b', 0x06}, {1, 33, 22}, {93}},
        {"yellow then brown by 90-97", false, true, true, {'a', 0x0E}, {'b', 0x06}, {93, 33}, {1, 22}},
        {"a bright block without bright backgrounds", true, false, true, {kFullBlock, 0x0B}, {kFullBlock, 0x0B}, {1, 36}, {106}},
        {"a bright block as a blank in its color", false, true, true, {kFullBlock, 0x0B}, {kFullBlock, 0x0B}, {106}, {96}},
        {"a blinking cell without SGR 5", false, true, false, {'a', 0x87}, {'b', 0x87}, {}, {5}},
        {"a blinking cell with SGR 5", false, true, true, {'a', 0x87}, {'b', 0x87}, {5}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        terminal::RendererOptions options;
        options.bright_by_bold = c.bright_by_bold;
        options.bright_backgrounds = c.bright_backgrounds;
        options.blink_by_sgr = c.blink_by_sgr;
        Renderer renderer(options);
        renderer.set_terminal_size(Row{25}, Column{80});
        VtermScreen term(25, 80);
        ScreenState s = make_screen();
        term.feed(std::string(renderer.draw(s, 0)));
        set_cell(s, 5, 1, c.first);
        set_cell(s, 5, 2, c.second);
        const std::string out(renderer.draw(s, 0));
        term.feed(out);
        expect_terminal_shows(term, s, ColorMode::Ansi16, GlyphEncoding::Utf8, {c.bright_by_bold, c.bright_backgrounds, c.blink_by_sgr});
        const std::vector<int> sent = sgr_parameters(out);
        for (const int wanted : c.wanted_parameters) EXPECT_NE(std::find(sent.begin(), sent.end(), wanted), sent.end()) << wanted;
        for (const int absent : c.absent_parameters) EXPECT_EQ(std::find(sent.begin(), sent.end(), absent), sent.end()) << absent;
        if (!c.bright_backgrounds) {
            EXPECT_EQ(term.cell(5, 1).glyph, U'\u2588');
        }
    }
}

// A terminal reads a frame in whatever pieces its link delivers: the emulated terminal shows
// a frame fed a byte at a time as it shows it fed whole, characters cut between two pieces
// included.
TEST(Renderer, AFrameReadInPiecesShowsAsAFrameReadWhole) {
    Rig rig;
    ScreenState s = busy_screen();
    put_text(s, 12, 1, "\xC9\xCD\xCD\xBB \xB0\xB1\xB2 \xE0\xE1", 0x1E);  // glyphs of two and three bytes
    const std::string out = rig.show(s);
    ASSERT_NE(out.find("\xe2\x95\x90"), std::string::npos) << "the frame has characters of three bytes";
    for (const std::size_t piece : {1u, 2u, 3u, 5u, 7u}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
        VtermScreen pieces(25, 80);
        for (std::size_t at = 0; at < out.size(); at += piece) pieces.feed(std::string_view(out).substr(at, piece));
        for (int r = 1; r <= 25; ++r) EXPECT_EQ(pieces.row_text(r), rig.term.row_text(r)) << "row " << r;
        expect_terminal_shows(pieces, s, ColorMode::Ansi16, GlyphEncoding::Utf8);
    }
}

TEST(Renderer, ScrolledInRowTakesTheColorsItWasScrolledInWith) {
    Rig rig;
    ScreenState s = busy_screen();
    rig.show(s);
    for (int i = 0; i < 3; ++i) scroll_window(s, 0x4E);
    rig.show(s);
    expect_terminal_shows(rig.term, s, rig.mode, GlyphEncoding::Utf8);
    // The row outside the window stays where it is.
    EXPECT_EQ(rig.term.row_text(25).substr(0, 17), "1       2       3");
}

TEST(Renderer, ClearingToANewBackgroundIsCheap) {
    struct Case {
        int term_rows, term_columns;
        std::size_t most;
    };
    // Where the terminal is wider than the screen, the clearing must stop at the screen's edge.
    for (Case c : {Case{25, 80, 60}, Case{30, 100, 400}}) {
        SCOPED_TRACE(std::to_string(c.term_rows) + "x" + std::to_string(c.term_columns));
        Rig rig(ColorMode::Ansi16, c.term_rows, c.term_columns);
        ScreenState s = busy_screen();
        rig.show(s);
        fill(s, Cell{' ', 0x1F});
        EXPECT_LE(rig.show(s).size(), c.most);
        expect_terminal_shows(rig.term, s, rig.mode, GlyphEncoding::Utf8);
    }
}

// A repaint clears the terminal in the background most of the screen's steady blanks have
// (codes 0 and 0x20 alike), and in the foreground most of the cells in that background have,
// so that the most cells need no color of their own; a tie goes to the lower color, and to
// light gray among foregrounds. Beyond the screen the terminal must show black. Seen in the
// cells the clearing leaves, before anything is drawn on them.
TEST(Renderer, RepaintClearsInTheColorsMostCellsHave) {
    struct Run {
        int row, first_column, last_column;
        std::string_view pattern;  // repeated along the columns
        std::uint8_t attribute;
        int step;  // every cell, or every other one
    };
    struct Case {
        const char* name;
        int screen_columns, term_rows, term_columns;
        std::vector<Run> runs;  // over a screen of blanks in 0x07
        int background, foreground;
    };
    auto rows = [](int first, int last, int first_column, int last_column, std::string_view pattern, std::uint8_t attribute, int step = 1) {
        std::vector<Run> runs;
        for (int r = first; r <= last; ++r) runs.push_back({r, first_column, last_column, pattern, attribute, step});
        return runs;
    };
    auto join = [](std::vector<std::vector<Run>> parts) {
        std::vector<Run> runs;
        for (auto& part : parts) runs.insert(runs.end(), part.begin(), part.end());
        return runs;
    };
    // Columns 5-8, 13-16, and so on.
    auto every_other_four = [&](int first, int last, std::string_view pattern, std::uint8_t attribute) {
        std::vector<std::vector<Run>> parts;
        for (int column = 5; column <= 80; column += 8) parts.push_back(rows(first, last, column, column + 3, pattern, attribute));
        return join(parts);
    };
    const std::string_view nul("\0", 1);
    const Case cases[] = {
        {"all light gray on black", 80, 25, 80, {}, 0, 7},
        {"two backgrounds tie", 80, 25, 80, join({rows(1, 10, 1, 80, " ", 0x20), rows(11, 20, 1, 80, " ", 0x14), rows(21, 25, 1, 80, "x", 0x30)}), 1, 4},
        {"blinking blanks left out", 80, 25, 80, join({rows(1, 15, 1, 80, " ", 0xC0), rows(16, 25, 1, 80, " ", 0x50)}), 5, 0},
        {"two foregrounds tie", 80, 25, 80, join({rows(1, 12, 1, 80, " ", 0x65), rows(13, 24, 1, 80, "ab", 0x61), rows(25, 25, 1, 80, "x", 0x07)}), 6, 1},
        {"a tie with light gray", 80, 25, 80, join({rows(1, 10, 1, 80, " ", 0x63), rows(11, 20, 1, 80, "a", 0x67), rows(21, 25, 1, 80, "b", 0x17)}), 6, 7},
        {"a tie of a foreground in long runs with one in short ones", 80, 25, 80,
         join({rows(1, 3, 1, 80, " ", 0x60), rows(4, 9, 1, 80, "x", 0x65), rows(10, 21, 1, 80, "y", 0x61), every_other_four(10, 21, "z", 0x17),
               rows(22, 25, 1, 80, "w", 0x17)}),
         6, 1},
        {"letters choose no background", 80, 25, 80, join({rows(1, 5, 1, 80, " ", 0x12), rows(6, 25, 1, 80, "z", 0x4E)}), 1, 2},
        {"code 0 is a blank", 80, 25, 80, join({rows(1, 10, 1, 80, nul, 0x35), rows(11, 25, 1, 80, "q", 0x20)}), 3, 5},
        {"blanks among letters in one color", 80, 25, 80,
         join({rows(1, 12, 1, 80, "abc ", 0x30), rows(13, 15, 1, 80, " ", 0x50), rows(16, 25, 1, 80, "w", 0x07)}), 3, 0},
        {"one blank more", 80, 25, 80,
         join({rows(1, 12, 1, 80, "abc ", 0x30), rows(13, 15, 1, 80, " ", 0x50), rows(16, 16, 1, 1, " ", 0x50), rows(16, 25, 2, 80, "w", 0x07)}),
         5, 0},
        {"one cell breaks a tie of alternating backgrounds", 80, 25, 80,
         join({rows(1, 25, 1, 80, " ", 0x40), rows(1, 25, 1, 80, " ", 0x50, 2), rows(25, 25, 80, 80, " ", 0x50)}), 5, 0},
        {"a row's last cells", 83, 25, 83, join({rows(1, 25, 1, 40, " ", 0x10), rows(1, 25, 41, 83, " ", 0x20)}), 2, 0},
        {"beyond the screen", 80, 30, 100, join({rows(1, 25, 1, 80, " ", 0x17), rows(1, 3, 1, 80, "k", 0x0A)}), 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenState s = make_screen(25, c.screen_columns);
        for (const Run& run : c.runs) {
            for (int column = run.first_column; column <= run.last_column; column += run.step) {
                const char code = run.pattern[static_cast<std::size_t>(column - run.first_column) % run.pattern.size()];
                set_cell(s, run.row, column, Cell{static_cast<std::uint8_t>(code), run.attribute});
            }
        }
        Renderer renderer({GlyphEncoding::Utf8, ColorMode::Ansi16});
        renderer.set_terminal_size(Row{c.term_rows}, Column{c.term_columns});
        const std::string out = std::string(renderer.draw(s, false));
        const std::size_t erase = out.find("\x1b[2J");
        ASSERT_NE(erase, std::string::npos);
        VtermScreen term(c.term_rows, c.term_columns);
        term.feed(out.substr(0, erase + 4));
        const auto cleared = term.cell(c.term_rows, c.term_columns);
        EXPECT_TRUE(term.color_shows(cleared.background, c.background, ColorMode::Ansi16)) << term.describe(c.term_rows, c.term_columns);
        EXPECT_TRUE(term.color_shows(cleared.foreground, c.foreground, ColorMode::Ansi16)) << term.describe(c.term_rows, c.term_columns);
        EXPECT_FALSE(cleared.blink);
    }
}

TEST(Renderer, EmptiedRowIsErasedNotRewritten) {
    Rig rig;
    ScreenState s = busy_screen();
    rig.show(s);
    for (int c = 1; c <= 80; ++c) set_cell(s, 9, c, Cell{' ', 0x07});
    EXPECT_LE(rig.show(s).size(), 16u);
    expect_terminal_shows(rig.term, s, rig.mode, GlyphEncoding::Utf8);
}

TEST(Renderer, RepaintBlacksOutAColoredTerminalBeyondTheScreen) {
    Rig rig(ColorMode::Palette256, 30, 100);
    rig.term.feed("\x1b[45m\x1b[2J\x1b[10;90Hleft over");
    ScreenState s = busy_screen();
    fill(s, Cell{' ', 0x17});
    rig.show(s);
    expect_terminal_shows(rig.term, s, rig.mode, GlyphEncoding::Utf8);
}

TEST(Renderer, BottomRightCellDoesNotScrollTheTerminal) {
    Rig rig;
    ScreenState s = busy_screen();
    rig.show(s);
    set_cell(s, 25, 80, Cell{0xDB, 0x0C});
    set_cell(s, 25, 79, Cell{0xDB, 0x0A});
    set_cell(s, 1, 1, Cell{'!', 0x0F});
    rig.show(s);
    expect_terminal_shows(rig.term, s, rig.mode, GlyphEncoding::Utf8);
    // A cell after the last column must not land on the next row's start.
    set_cell(s, 10, 80, Cell{'x', 0x07});
    set_cell(s, 11, 1, Cell{'y', 0x07});
    set_cell(s, 12, 5, Cell{'z', 0x07});
    rig.show(s);
    expect_terminal_shows(rig.term, s, rig.mode, GlyphEncoding::Utf8);
}

TEST(Renderer, LargeFramesAreSynchronizedAndSmallOnesAreNot) {
    Rig rig;
    ScreenState s = busy_screen();
    std::string repaint = rig.show(s, true);
    EXPECT_EQ(repaint.rfind("\x1b[?2026h", 0), 0u);
    EXPECT_EQ(repaint.substr(repaint.size() - 9), "\x1b[?2026l\a");

    set_cell(s, 3, 3, Cell{'q', 0x07});
    std::string small = rig.show(s);
    EXPECT_EQ(small.find("\x1b[?2026"), std::string::npos);
    expect_terminal_shows(rig.term, s, rig.mode, GlyphEncoding::Utf8);
}

TEST(Renderer, CursorIsHiddenWhileCellsAreDrawnElsewhere) {
    Rig rig;
    ScreenState s = busy_screen();
    set_cursor_visible(s, true);
    place_cursor(s, 20, 5);
    rig.show(s);
    set_cell(s, 2, 70, Cell{'#', 0x0E});
    std::string out = rig.show(s);
    EXPECT_EQ(out.rfind("\x1b[?25l", 0), 0u);
    EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
    expect_terminal_shows(rig.term, s, rig.mode, GlyphEncoding::Utf8);
}

TEST(Renderer, ResizedTerminalIsRepaintedWhole) {
    Rig rig(ColorMode::Ansi16, 25, 80);
    ScreenState s = busy_screen();
    rig.show(s);
    rig.term.resize(28, 90);
    rig.renderer.set_terminal_size(Row{28}, Column{90});
    rig.show(s);
    expect_terminal_shows(rig.term, s, rig.mode, GlyphEncoding::Utf8);
}

TEST(Renderer, Cp437TerminalGetsTheCodePageBytes) {
    Renderer renderer({GlyphEncoding::Cp437, ColorMode::Ansi16});
    ScreenState s = make_screen();
    set_cell(s, 1, 1, Cell{0xC9, 0x07});
    set_cell(s, 1, 2, Cell{0xCD, 0x07});
    set_cell(s, 1, 3, Cell{0x01, 0x07});
    std::string out = std::string(renderer.draw(s, false));
    EXPECT_NE(out.find("\xC9\xCD"), std::string::npos);
    for (char ch : out) {
        auto byte = static_cast<unsigned char>(ch);
        EXPECT_TRUE(byte >= 32 || byte == 0x1B || byte == '\r' || byte == '\n') << int(byte);
        EXPECT_NE(byte, 127);
    }
}

// Typed or pasted codes 128-159 are the 8-bit controls to a terminal that honours them: the
// screen keeps the codes, the terminal gets their look-alikes, unless it is known to show
// them as glyphs. The output check sees the difference.
TEST(Renderer, Cp437CodesOfThe8BitControlsGoRawOnlyToATerminalThatShowsThemAsGlyphs) {
    const std::string typed = "\x9b" "2J\x9d" "0;OWNED\x9c\x9b" "6n";
    for (bool raw_c1 : {false, true}) {
        SCOPED_TRACE(raw_c1 ? "a terminal that shows them as glyphs" : "any other terminal");
        terminal::RendererOptions options;
        options.encoding = GlyphEncoding::Cp437;
        options.raw_c1_glyphs = raw_c1;
        Renderer renderer(options);
        ScreenState s = make_screen();
        put_text(s, 20, 1, "Number? ", 0x07);
        set_cursor_visible(s, true);
        place_cursor(s, 20, 9);
        std::string out = std::string(renderer.draw(s, 0));
        put_text(s, 20, 9, typed, 0x07);
        place_cursor(s, s.cursor().row.value(), static_cast<std::uint8_t>(9 + typed.size()));
        // Every code, so that none of 128-159 slips through another path.
        for (int code = 0; code < 256; ++code) set_cell(s, 1 + code / 80, 1 + code % 80, Cell{static_cast<std::uint8_t>(code), 0x1E});
        out += std::string(renderer.draw(s, 0));
        out += renderer.finish(s);

        EXPECT_EQ(output_check::first_foreign_output(out, GlyphEncoding::Cp437, raw_c1), "");
        const auto c1_bytes = std::count_if(out.begin(), out.end(), [](char ch) {
            const auto b = static_cast<unsigned char>(ch);
            return b >= 0x80 && b < 0xA0;
        });
        if (raw_c1) {
            EXPECT_NE(out.find(typed), std::string::npos) << "the codes themselves";
            EXPECT_EQ(c1_bytes, 32 + 4);
        } else {
            EXPECT_EQ(c1_bytes, 0);
            std::string look_alikes;
            for (char ch : typed) terminal::append_glyph(look_alikes, static_cast<std::uint8_t>(ch), GlyphEncoding::Ascii);
            EXPECT_NE(out.find(look_alikes), std::string::npos) << "their look-alikes";
        }
        // The screen model still holds the codes.
        EXPECT_EQ(s.at(Row{20}, Column{9}).code, 0x9B);
    }
}

// The output check of the fuzz targets and the robustness tests: in the code page's own
// bytes, 128-159 only where the terminal shows them as glyphs; 160-255 everywhere.
TEST(OutputCheck, Cp437BytesOfThe8BitControlsAreForeignUnlessAllowed) {
    struct Case {
        const char* bytes;
        bool raw_c1;
        bool foreign;
    };
    const Case cases[] = {
        {"\x9b" "2J", false, true},   {"\x9d" "0;x\x9c", false, true}, {"ab\x80", false, true},
        {"\x9f", false, true},        {"\x9b" "2J", true, false},       {"\x80\x9f", true, false},
        {"\xa0\xc9\xcd\xff", false, false}, {"\xc9\xcd\xbb", true, false},
    };
    for (const Case& c : cases) {
        const std::string foreign = output_check::first_foreign_output(c.bytes, GlyphEncoding::Cp437, c.raw_c1);
        EXPECT_EQ(!foreign.empty(), c.foreign) << testing::PrintToString(std::string(c.bytes)) << " raw " << c.raw_c1 << ": " << foreign;
    }
}

// A run of one glyph goes as the glyph and REP only where the terminal repeats that glyph:
// below U+0100 for xterm's kind (and, in the code page's own bytes, only what goes as ASCII,
// since the high bytes may reach the terminal translated), any glyph for the others.
TEST(Renderer, RunsOfOneGlyphGoAsRepWhereTheTerminalRepeatsThatGlyph) {
    using terminal::Repetition;
    struct Case {
        Repetition repeat;
        GlyphEncoding encoding;
        std::uint8_t code;
        bool repeated;
        std::uint8_t attribute = 0x1E;
    };
    const Case cases[] = {
        {Repetition::None, GlyphEncoding::Utf8, 'A', false},      {Repetition::None, GlyphEncoding::Utf8, 0xCD, false},
        {Repetition::Latin1, GlyphEncoding::Utf8, 'A', true},     {Repetition::Latin1, GlyphEncoding::Utf8, 0x82, true},
        {Repetition::Latin1, GlyphEncoding::Utf8, 0xCD, false},   {Repetition::Latin1, GlyphEncoding::Utf8, 0xB1, false},
        {Repetition::Latin1, GlyphEncoding::Cp437, 'A', true},    {Repetition::Latin1, GlyphEncoding::Cp437, 0xCD, false},
        {Repetition::Latin1, GlyphEncoding::Ascii, 0xCD, true},   {Repetition::AnyGlyph, GlyphEncoding::Utf8, 0xCD, true},
        {Repetition::AnyGlyph, GlyphEncoding::Cp437, 0xB1, true},
        // A blinking full block stays the glyph (a steady one goes as a blank in its color).
        {Repetition::AnyGlyph, GlyphEncoding::Utf8, 0xDB, true, 0x9E},
        {Repetition::Latin1, GlyphEncoding::Utf8, 0xDB, false, 0x9E},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + ", repeat " + std::to_string(static_cast<int>(c.repeat)) +
                     ", encoding " + std::to_string(static_cast<int>(c.encoding)));
        terminal::RendererOptions options;
        options.encoding = c.encoding;
        options.repeat = c.repeat;
        Renderer renderer(options);
        ScreenState s = make_screen();
        put_text(s, 3, 1, "Run:", 0x07);
        std::string(renderer.draw(s, 0));
        for (int column = 5; column <= 60; ++column) set_cell(s, 3, column, Cell{c.code, c.attribute});
        const std::string out = std::string(renderer.draw(s, 0));
        EXPECT_EQ(count_csi(out, 'b'), c.repeated ? 1 : 0) << testing::PrintToString(out);
        std::string glyph;
        terminal::append_glyph(glyph, c.code, c.encoding);
        if (c.repeated) {
            EXPECT_NE(out.find(glyph + "\x1b[55b"), std::string::npos) << testing::PrintToString(out);
        }
        if (c.encoding == GlyphEncoding::Utf8) {
            // The same screen drawn whole on a terminal emulator shows the run.
            VtermScreen term(25, 80);
            Renderer fresh(options);
            term.feed(std::string(fresh.draw(s, 0)));
            expect_terminal_shows(term, s, ColorMode::Ansi16, GlyphEncoding::Utf8);
        }
    }
}

// Inside a word, a letter goes as REP only where that is shorter than the letters: five of
// one letter go as they are, six as one and "ESC [ 5 b", on a terminal that repeats them.
TEST(Renderer, LettersInAWordGoAsRepOnlyWhereThatIsShorter) {
    struct Case {
        int run;
        bool repeated;
    };
    for (const Case c : {Case{2, false}, Case{5, false}, Case{6, true}, Case{9, true}}) {
        SCOPED_TRACE("a run of " + std::to_string(c.run));
        terminal::RendererOptions options;
        options.repeat = terminal::Repetition::Latin1;
        Renderer renderer(options);
        ScreenState s = make_screen();
        std::string(renderer.draw(s, 0));
        const std::string word = "ab" + std::string(static_cast<std::size_t>(c.run), 'x') + "cd";
        put_text(s, 4, 3, word, 0x1E);
        const std::string out = std::string(renderer.draw(s, 0));
        EXPECT_EQ(count_csi(out, 'b'), c.repeated ? 1 : 0) << testing::PrintToString(out);
        if (c.repeated) {
            EXPECT_NE(out.find("abx\x1b[" + std::to_string(c.run - 1) + "bcd"), std::string::npos) << testing::PrintToString(out);
        } else {
            EXPECT_NE(out.find(word), std::string::npos) << testing::PrintToString(out);
        }
        VtermScreen term(25, 80);
        Renderer fresh(options);
        term.feed(std::string(fresh.draw(s, 0)));
        expect_terminal_shows(term, s, ColorMode::Ansi16, GlyphEncoding::Utf8);
    }
}

// A steady full block fills its cell with its color, and a blank in that color does the same
// without the seam that some terminals' fonts leave between blocks. So where the terminal
// does not repeat the block, a bar of them shows as blanks on the block's color, a bright one
// included; where it repeats any glyph, as the glyph. A blinking block stays the glyph, as a
// blank would not blink. Drawn whole, then changed, then changed to what looks the same.
TEST(Renderer, SteadyFullBlocksShowAsBlanksInTheirColor) {
    using terminal::Repetition;
    struct Case {
        ColorMode colors;
        GlyphEncoding encoding;
        Repetition repeat;
        bool as_blanks;
    };
    const Case cases[] = {
        {ColorMode::Ansi16, GlyphEncoding::Utf8, Repetition::None, true},
        {ColorMode::Ansi16, GlyphEncoding::Utf8, Repetition::Latin1, true},
        {ColorMode::Palette256, GlyphEncoding::Utf8, Repetition::Latin1, true},
        {ColorMode::TrueColor, GlyphEncoding::Utf8, Repetition::Latin1, true},
        {ColorMode::Palette256, GlyphEncoding::Utf8, Repetition::AnyGlyph, false},
        {ColorMode::TrueColor, GlyphEncoding::Utf8, Repetition::AnyGlyph, false},
        {ColorMode::Ansi16, GlyphEncoding::Ascii, Repetition::None, true},
        {ColorMode::TrueColor, GlyphEncoding::Ascii, Repetition::Latin1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("colors " + std::to_string(static_cast<int>(c.colors)) + ", encoding " +
                     std::to_string(static_cast<int>(c.encoding)) + ", repeat " + std::to_string(static_cast<int>(c.repeat)));
        terminal::RendererOptions options;
        options.colors = c.colors;
        options.encoding = c.encoding;
        options.repeat = c.repeat;
        Renderer renderer(options);
        VtermScreen term(25, 80);
        ScreenState s = make_screen();
        put_text(s, 2, 1, "Title", 0x0B);
        for (int column = 6; column <= 39; ++column) set_cell(s, 2, column, Cell{0xDB, 0x09});  // light blue on black
        put_text(s, 2, 40, "after", 0x07);
        set_cell(s, 3, 1, Cell{0xDB, 0x1C});   // light red on blue
        set_cell(s, 3, 2, Cell{0xDB, 0x8E});   // yellow, blinking
        set_cell(s, 3, 3, Cell{' ', 0x17});
        for (int column = 60; column <= 80; ++column) set_cell(s, 4, column, Cell{0xDB, 0x0D});  // to the right edge
        put_text(s, 5, 1, "below", 0x07);
        term.feed(std::string(renderer.draw(s, 0)));
        expect_terminal_shows(term, s, c.colors, c.encoding);
        for (int column = 6; column <= 39; ++column) {
            const auto cell = term.cell(2, column);
            if (c.as_blanks) {
                ASSERT_EQ(cell.text, U" ") << term.describe(2, column);
                ASSERT_TRUE(term.color_shows(cell.background, 9, c.colors)) << term.describe(2, column);
            } else {
                ASSERT_EQ(cell.text, U"\u2588") << term.describe(2, column);
                ASSERT_TRUE(term.color_shows(cell.foreground, 9, c.colors)) << term.describe(2, column);
            }
        }
        EXPECT_TRUE(term.shows_full_block(3, 1, 12, c.colors)) << term.describe(3, 1);
        EXPECT_EQ(term.cell(3, 2).glyph, expected_glyph(0xDB, c.encoding)) << term.describe(3, 2);
        EXPECT_TRUE(term.cell(3, 2).blink);
        EXPECT_TRUE(term.color_shows(term.cell(3, 2).foreground, 14, c.colors)) << term.describe(3, 2);
        EXPECT_TRUE(term.shows_full_block(4, 80, 13, c.colors)) << term.describe(4, 80);

        // The bar in another color, and part of it taken back to what lay under it.
        for (int column = 6; column <= 39; ++column) set_cell(s, 2, column, Cell{0xDB, 0x0E});
        for (int column = 20; column <= 25; ++column) set_cell(s, 2, column, Cell{' ', 0x07});
        set_cell(s, 3, 1, Cell{'x', 0x1F});
        for (int column = 60; column <= 70; ++column) set_cell(s, 4, column, Cell{' ', 0x07});
        term.feed(std::string(renderer.draw(s, 0)));
        expect_terminal_shows(term, s, c.colors, c.encoding);

        // Blanks on the colors the blocks show look the same: nothing to send for them.
        for (int column = 6; column <= 19; ++column) set_cell(s, 2, column, Cell{0xDB, 0x06});
        term.feed(std::string(renderer.draw(s, 0)));
        for (int column = 6; column <= 19; ++column) set_cell(s, 2, column, Cell{' ', 0x63});
        const std::string out = std::string(renderer.draw(s, 0));
        if (c.as_blanks) {
            EXPECT_EQ(out, "");
        }
        term.feed(out);
        expect_terminal_shows(term, s, c.colors, c.encoding);
    }
}

// Rows of blanks (codes 0 and 0x20), blocks, letters and lines in every attribute, blinking
// and bright backgrounds among them, then changed to cells that look the same: a blank with
// another code or foreground, and where steady blocks go as blanks in their color, a block
// with another background or a blank on its color. Nothing needs sending. Then changed to
// cells a bit apart in their bytes, which may or may not look different: the terminal shows
// them. Both where the blocks go as blanks and where they go as themselves.
TEST(Renderer, CellsThatLookTheSameAreLeftAndAllOthersDrawn) {
    for (const bool as_blanks : {true, false}) {
        SCOPED_TRACE(as_blanks ? "blocks as blanks" : "blocks as glyphs");
        terminal::RendererOptions options;
        options.repeat = as_blanks ? terminal::Repetition::None : terminal::Repetition::AnyGlyph;
        Renderer renderer(options);
        VtermScreen term(25, 80);
        std::mt19937 rng(as_blanks ? 7 : 8);
        auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
        auto steady_block = [&](Cell cell) { return as_blanks && cell.code == kFullBlock && !console::attribute_blinks(cell.attribute); };
        // A cell that looks like `cell`, perhaps `cell` itself.
        auto look_alike = [&](Cell cell) {
            const int colors = pick(0, 15);
            if (is_blank(cell.code)) {
                if (as_blanks && !console::attribute_blinks(cell.attribute) && pick(0, 2) == 0) {
                    return Cell{kFullBlock, static_cast<std::uint8_t>((colors & 7) << 4 | console::attribute_background(cell.attribute))};
                }
                return Cell{static_cast<std::uint8_t>(pick(0, 1) != 0 ? ' ' : 0), static_cast<std::uint8_t>((cell.attribute & 0xF0) | colors)};
            }
            if (steady_block(cell)) {
                const std::uint8_t color = console::attribute_foreground(cell.attribute);
                if (color < 8 && pick(0, 2) == 0) return Cell{static_cast<std::uint8_t>(pick(0, 1) != 0 ? ' ' : 0), static_cast<std::uint8_t>(color << 4 | colors)};
                return Cell{kFullBlock, static_cast<std::uint8_t>((colors & 7) << 4 | color)};
            }
            return cell;
        };
        static constexpr std::uint8_t kCodes[] = {' ', ' ', ' ', 0, 0, kFullBlock, kFullBlock, kFullBlock, 'a', 'b', 0xCD, 0xBA, 0xDA, 0xB1};
        for (int trial = 0; trial < 40; ++trial) {
            SCOPED_TRACE("trial " + std::to_string(trial));
            ScreenState s = make_screen();
            for (int r = 1; r <= 25; ++r) {
                // Runs of one cell, and of one attribute, as screens have them.
                for (int c = 1; c <= 80;) {
                    const int length = pick(1, 12);
                    const auto attribute = static_cast<std::uint8_t>(pick(0, 3) == 0 ? pick(0x80, 0xFF) : pick(0, 0x7F));
                    const bool same_code = pick(0, 1) != 0;
                    const std::uint8_t code = kCodes[static_cast<std::size_t>(pick(0, std::size(kCodes) - 1))];
                    for (int k = 0; k < length && c <= 80; ++k, ++c) {
                        set_cell(s, r, c, Cell{same_code ? code : kCodes[static_cast<std::size_t>(pick(0, std::size(kCodes) - 1))], attribute});
                    }
                }
            }
            term.feed(std::string(renderer.draw(s, false)));
            expect_terminal_shows(term, s, ColorMode::Ansi16, GlyphEncoding::Utf8);

            for (int r = 1; r <= 25; ++r) {
                for (int c = 1; c <= 80; ++c) {
                    if (pick(0, 1) != 0) set_cell(s, r, c, look_alike(s.at(Row{r}, Column{c})));
                }
            }
            const std::string alike = std::string(renderer.draw(s, false));
            EXPECT_EQ(alike, "");
            term.feed(alike);

            // A few cells a bit apart, in rows of their own or in runs.
            const int changes = pick(1, 60);
            for (int k = 0; k < changes; ++k) {
                const int r = pick(1, 25), c = pick(1, 80);
                const Cell cell = s.at(Row{r}, Column{c});
                const int bit = pick(0, 15);
                Cell apart = cell;
                if (bit < 8) {
                    apart.code = static_cast<std::uint8_t>(cell.code ^ (1 << bit));
                } else {
                    apart.attribute = static_cast<std::uint8_t>(cell.attribute ^ (1 << (bit - 8)));
                }
                set_cell(s, r, c, look_alike(apart));
            }
            term.feed(std::string(renderer.draw(s, false)));
            expect_terminal_shows(term, s, ColorMode::Ansi16, GlyphEncoding::Utf8);
            if (HasFailure()) return;
        }
    }
}

// Where the terminal does not repeat the block, the blanks are the cheaper form: one byte
// where the glyph's UTF-8 takes three, and a run of them is erased or repeated as a count.
// The same bar costs two bytes a cell less than one of a shade, which has to go as its glyph.
TEST(Renderer, BarOfFullBlocksCostsLessThanItsGlyphs) {
    auto bar_bytes = [](terminal::Repetition repeat, ColorMode colors, Cell cell) {
        terminal::RendererOptions options;
        options.repeat = repeat;
        options.colors = colors;
        Renderer renderer(options);
        ScreenState s = make_screen();
        // Letters before and after in the block's color, as the title's bar has them.
        const auto letters = static_cast<std::uint8_t>(cell.code == ' ' ? cell.attribute >> 4 : cell.attribute);
        put_text(s, 3, 1, "ab ", letters);
        std::string(renderer.draw(s, 0));
        for (int column = 4; column <= 37; ++column) set_cell(s, 3, column, cell);
        put_text(s, 3, 38, "x", letters);
        return std::string(renderer.draw(s, 0)).size();
    };
    for (terminal::Repetition repeat : {terminal::Repetition::None, terminal::Repetition::Latin1}) {
        SCOPED_TRACE("repeat " + std::to_string(static_cast<int>(repeat)));
        EXPECT_LE(bar_bytes(repeat, ColorMode::Ansi16, Cell{0xDB, 0x09}) + 2 * 34,
                  bar_bytes(repeat, ColorMode::Ansi16, Cell{0xB2, 0x09}));
    }
    // Where REP repeats any glyph, a bar of blocks in the pen's color is the glyph and a
    // count, cheaper than blanks in that color with the background changed there and back.
    for (ColorMode colors : {ColorMode::Ansi16, ColorMode::Palette256, ColorMode::TrueColor}) {
        SCOPED_TRACE("colors " + std::to_string(static_cast<int>(colors)));
        EXPECT_LT(bar_bytes(terminal::Repetition::AnyGlyph, colors, Cell{0xDB, 0x01}),
                  bar_bytes(terminal::Repetition::AnyGlyph, colors, Cell{' ', 0x10}));
    }
}

// In the code page's own bytes the block is one byte either way, and the terminals that speak
// the code page draw it from their own font: it goes as itself.
TEST(Renderer, Cp437TerminalGetsTheFullBlockItself) {
    Renderer renderer({GlyphEncoding::Cp437, ColorMode::Ansi16});
    ScreenState s = make_screen();
    for (int column = 1; column <= 3; ++column) set_cell(s, 1, column, Cell{0xDB, 0x09});
    const std::string out = std::string(renderer.draw(s, 0));
    EXPECT_NE(out.find("\xDB\xDB\xDB"), std::string::npos) << testing::PrintToString(out);
    EXPECT_EQ(out.find("\x1b[10"), std::string::npos) << "no bright background: " << testing::PrintToString(out);
}

// ---------------------------------------------------------------------------------------------
// The program's own screens.

// Every screen of a tour of the program (the keys of the bench's tour, a rejected line and
// the scrolling prompts among them), as the console presents them.
std::vector<ScreenState> tour_frames() {
    testing_support::MemoryDevice device;
    console::Console console(device);
    console.start_console();
    device.type("");
    for (const char* key : {"x", "y", "5", "\r", "1", "4", "\r", "a", "b", "c", "\r", "1", "\r", "1", "2", "\r",
                            "a", "b", "c", "d", "a", "b", "c", "d", "a", "b", "s", "y", "q", "y", "3", "\r", "9",
                            "\r", "4", "\r", "7", "\r", "q", "n", "\r"}) {
        device.type(key);
    }
    EXPECT_TRUE(testing_support::ends_program([&] { guide::run_screen_flow(console); }));
    return device.frames;
}

// The tour's every frame, sent to a terminal that repeats glyphs and to one that does not,
// shows the screen the console holds; the repeats only make it cheaper.
TEST(Renderer, EveryFrameOfTheTourShowsTheScreenWithRepeatsAndWithout) {
    const std::vector<ScreenState> frames = tour_frames();
    ASSERT_GT(frames.size(), 40u);
    struct Case {
        const char* name;
        terminal::Repetition repeat;
        std::size_t bytes = 0;
        int repeats = 0;
    };
    Case cases[] = {{"no REP", terminal::Repetition::None},
                    {"REP up to U+00FF", terminal::Repetition::Latin1},
                    {"REP of any glyph", terminal::Repetition::AnyGlyph}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        terminal::RendererOptions options;
        options.repeat = c.repeat;
        Renderer renderer(options);
        VtermScreen term(25, 80);
        for (std::size_t n = 0; n < frames.size(); ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            const std::string out = std::string(renderer.draw(frames[n], 0));
            EXPECT_EQ(output_check::first_foreign_output(out), "");
            c.bytes += out.size();
            c.repeats += count_csi(out, 'b');
            term.feed(out);
            expect_terminal_shows(term, frames[n], ColorMode::Ansi16, GlyphEncoding::Utf8);
            if (HasFailure()) return;
        }
    }
    EXPECT_EQ(cases[0].repeats, 0);
    EXPECT_GT(cases[1].repeats, 0);
    EXPECT_GT(cases[2].repeats, cases[1].repeats);
    EXPECT_LT(cases[1].bytes, cases[0].bytes);
    EXPECT_LT(cases[2].bytes * 10, cases[1].bytes * 9) << "lines and shades go as a glyph and a count";
}

}  // namespace
