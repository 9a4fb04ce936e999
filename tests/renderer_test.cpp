// The renderer is judged by effect: its frames are fed to a terminal emulator, and what the
// emulator shows must be the console's screen. Byte counts are checked where economy is the point.
#include "terminal/renderer.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "terminal/cp437.h"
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
};
void PrintTo(const WalkSetup& setup, std::ostream* out) { *out << setup.name; }

// Compares every cell of the terminal with the screen (the terminal beyond the screen must be
// black) and the cursor with the screen's cursor. Reports a few mismatches at most.
void expect_terminal_shows(const VtermScreen& term, const ScreenState& s, ColorMode mode,
                           GlyphEncoding encoding) {
    int failures = 0;
    for (int r = 1; r <= term.rows() && failures < 5; ++r) {
        for (int c = 1; c <= term.columns() && failures < 5; ++c) {
            bool on_screen = r <= s.rows().value() && c <= s.columns().value();
            Cell want = on_screen ? s.at(Row{r}, Column{c}) : Cell{' ', 0x07};
            auto shown = term.cell(r, c);
            bool ok = shown.glyph == expected_glyph(want.code, encoding) && shown.text.size() == 1 &&
                      term.color_shows(shown.background, console::attribute_background(want.attribute), mode) &&
                      shown.blink == console::attribute_blinks(want.attribute) && !shown.bold &&
                      !shown.reverse && !shown.underline;
            if (ok && !is_blank(want.code)) {
                ok = term.color_shows(shown.foreground, console::attribute_foreground(want.attribute), mode);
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

int count_sgr(const std::string& bytes) {
    int count = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
        std::size_t j = i + 2;
        while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) ++j;
        if (j < bytes.size() && bytes[j] == 'm') ++count;
    }
    return count;
}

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
        Renderer renderer({setup.encoding, setup.colors});
        renderer.set_terminal_size(setup.term_rows, setup.term_columns);
        VtermScreen term(setup.term_rows, setup.term_columns);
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
                for (int n = pick(1, 40); n > 0 && column <= s.columns().value(); --n) set_cell(s, row, column++, Cell{any_code(), attribute});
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
            std::string out = renderer.frame(s, bell);
            if (bell) ++bells;
            if (nothing_changed) {
                EXPECT_EQ(out, bell ? "\a" : "");
            }
            EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), bell ? 1 : 0);
            term.feed(out);
            expect_terminal_shows(term, s, setup.colors, setup.encoding);
            EXPECT_EQ(term.bell_count(), bells);
            if (HasFailure()) return;
        }

        // The end hands the terminal back: the cursor shown at the console's cursor in the
        // terminal's own shape, and text written afterwards in the terminal's own colors.
        place_cursor(s, 7, 1);
        term.feed(renderer.finish(s));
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
};

INSTANTIATE_TEST_SUITE_P(Setups, RendererWalk, ::testing::ValuesIn(kWalks),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Single situations.

struct Rig {
    explicit Rig(ColorMode mode = ColorMode::Ansi16, int rows = 25, int columns = 80)
        : mode(mode), renderer({GlyphEncoding::Utf8, mode}), term(rows, columns) {
        renderer.set_terminal_size(rows, columns);
    }
    std::string show(const ScreenState& s, bool bell = false) {
        std::string out = renderer.frame(s, bell);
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
    rig.renderer.set_terminal_size(28, 90);
    rig.show(s);
    expect_terminal_shows(rig.term, s, rig.mode, GlyphEncoding::Utf8);
}

TEST(Renderer, Cp437TerminalGetsTheCodePageBytes) {
    Renderer renderer({GlyphEncoding::Cp437, ColorMode::Ansi16});
    ScreenState s = make_screen();
    set_cell(s, 1, 1, Cell{0xC9, 0x07});
    set_cell(s, 1, 2, Cell{0xCD, 0x07});
    set_cell(s, 1, 3, Cell{0x01, 0x07});
    std::string out = renderer.frame(s, false);
    EXPECT_NE(out.find("\xC9\xCD"), std::string::npos);
    for (char ch : out) {
        auto byte = static_cast<unsigned char>(ch);
        EXPECT_TRUE(byte >= 32 || byte == 0x1B || byte == '\r' || byte == '\n') << int(byte);
        EXPECT_NE(byte, 127);
    }
}

}  // namespace
