// The screen model: placing, wrapping, scrolling, colors, the label row and stream output.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "console/console.h"
#include "support/memory_device.h"

namespace {

using console::Cell;
using console::Column;
using console::Console;
using console::Row;
using testing_support::MemoryDevice;
using testing_support::row_text;
using testing_support::row_trimmed;

// Starts a console on an in-memory device and clears it, so a test begins with the cursor at row
// 1, column 1. Passing options with both terminal flags off, as the stream tests do, sends output
// to the device as bytes instead of to the screen.
struct Fixture {
    explicit Fixture(MemoryDevice::Options options = {}) : device(options), console(device) {
        console.start_console();
        console.clear_screen();
    }
    const console::ScreenState& screen() const { return console.screen(); }
    // Members are built in declaration order, so `device` has to stand before `console`, which is
    // constructed from it.
    MemoryDevice device;
    Console console;
};

// Gives each line its own text, so the scrolling tests can tell from a row's content which line
// ended up there.
std::string line(int n) { return "line " + std::to_string(n); }

// Text is written first and the colors changed after it, so the clearing has to both remove
// characters and recolor cells. The expected attribute is foreground plus 16 times background: 15
// on 1 gives 15 + 16 = 31, or 0x1F.
TEST(Screen, ClearBlanksEveryRowInTheCurrentColors) {
    struct Case { int fg, bg; std::uint8_t attribute; };
    for (const Case c : {Case{7, 0, 0x07}, Case{15, 1, 0x1F}}) {
        Fixture f;
        f.console.put_text("something");
        f.console.set_colors(c.fg, c.bg);
        f.console.clear_screen();
        // Row 25 is included because no key labels are shown here; with labels on, a clearing
        // would draw them there again. The assertion is a fatal one, so the test stops at the
        // first wrong cell instead of reporting up to 2000 of them.
        for (int row = 1; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column)
                ASSERT_EQ(f.screen().at(Row{row}, Column{column}), (Cell{' ', c.attribute})) << row << "," << column;
        EXPECT_EQ(f.screen().cursor().row, Row{1});
        EXPECT_EQ(f.screen().cursor().column, Column{1});
        EXPECT_FALSE(f.screen().cursor_visible());
    }
}

// The attribute byte is built from bits: foreground bits 0 to 3 stay in place, background bits 0
// to 2 move to bits 4 to 6, and foreground bit 4 becomes bit 7. So 30 on 0 is 14 + 128 = 142, and
// 14 on 4 is 14 + 64 = 78.
TEST(Screen, AttributeFollowsTheColorCodes) {
    struct Case { int fg, bg; std::uint8_t attribute; };
    // Background bit 3 is dropped, so 7 on 8 gives plain 7. Foreground 47 has low bits 15 and bit
    // 4 clear, and background 20 keeps 4, which gives 0x4F. For -17 the low four bits are set and
    // bit 4 is clear, so with background 3 the result is 0x3F.
    const Case cases[] = {
        {30, 0, 142}, {9, 0, 9}, {14, 4, 78}, {0, 0, 0}, {7, 8, 7}, {31, 15, 0xFF},
        // Outside the accepted ranges the codes keep their low bits, as a 16-bit number.
        {-1, -1, 0xFF}, {32, 16, 0x00}, {47, 20, 0x4F}, {-32768, -32768, 0x00}, {-17, 3, 0x3F},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.console.set_colors(c.fg, c.bg);
        f.console.put_text("X");
        EXPECT_EQ(f.screen().at(Row{1}, Column{1}).attribute, c.attribute) << c.fg << "," << c.bg;
    }
}

// Colors apply at the moment a cell is written. Columns 1 to 3 hold "old" and keep attribute 7
// even after more text follows; column 4 is the first cell of "new" and takes 142.
TEST(Screen, NewColorsLeaveWrittenCellsAlone) {
    Fixture f;
    f.console.put_text("old");
    f.console.set_colors(30, 0);
    EXPECT_EQ(f.screen().at(Row{1}, Column{1}).attribute, 7);
    f.console.put_text("new");
    EXPECT_EQ(f.screen().at(Row{1}, Column{3}).attribute, 7);
    EXPECT_EQ(f.screen().at(Row{1}, Column{4}).attribute, 142);
}

// An item stays on the row if column + length - 1 is at most 80, otherwise it starts whole on the
// next row. From column 60, 21 characters end exactly at 80, while 22 would end at 81 and so move.
// An item longer than a row that starts at column 1 is not moved, as that would gain nothing; it
// wraps at column 80.
TEST(Screen, FitRulePlacesItems) {
    struct Case {
        const char* name;
        int start_column;
        std::vector<std::size_t> items;  // lengths of the texts, each written with put_text
        // An end column of 81 means the last column has been written and the cursor is still on
        // that row. The move down is put off until something else needs the space, which is why
        // the empty item leaves the cursor there.
        int end_row, end_column;
        int first_row_filled_to;  // last column written on row 1 (0: none)
    };
    const Case cases[] = {
        {"21 at column 60 fills to 80", 60, {21}, 1, 81, 80},
        {"then 1 more goes to the next row", 60, {21, 1}, 2, 2, 80},
        {"22 at column 60 moves whole", 60, {22}, 2, 23, 59},
        {"100 at column 1 wraps", 1, {100}, 2, 21, 80},
        {"4 at column 78 moves", 78, {4}, 2, 5, 77},
        {"3 at column 78 fits", 78, {3}, 1, 81, 80},
        {"empty item at the edge writes nothing", 81, {0}, 1, 81, 80},
        {"81 at column 1 wraps, not moved first", 1, {81}, 2, 2, 80},
    };
    for (const Case& c : cases) {
        Fixture f;
        // The dots bring the cursor to the start column. For column 81 they fill the whole row,
        // which puts the cursor past the edge; for column 1 the text is empty.
        f.console.put_text(std::string(static_cast<std::size_t>(c.start_column - 1), '.'));
        for (std::size_t length : c.items) f.console.put_text(std::string(length, 'x'));
        EXPECT_EQ(f.screen().cursor().row, Row{c.end_row}) << c.name;
        EXPECT_EQ(f.screen().cursor().column, Column{c.end_column}) << c.name;
        EXPECT_EQ(row_trimmed(f.screen(), 1).size(), static_cast<std::size_t>(c.first_row_filled_to)) << c.name;
    }
}

// After 80 characters the cursor waits at column 81 of row 1, with no row change made yet. The
// line end uses up that waiting move and lands on row 2; if filling the row had already moved the
// cursor, the line end would leave an empty row and land on row 3.
TEST(Screen, LineEndAfterTheLastColumnMovesDownOnce) {
    Fixture f;
    f.console.put_text(std::string(80, 'a'));
    f.console.put_line("");
    EXPECT_EQ(f.screen().cursor().row, Row{2});
    EXPECT_EQ(f.screen().cursor().column, Column{1});
    f.console.put_text("b");
    EXPECT_EQ(row_trimmed(f.screen(), 2), "b");
}

// Column 1 and column 5 stand for an empty row and a partly written one. A line end at column 1
// must still move down, and neither case may move two rows.
TEST(Screen, EmptyPutLineMovesDownExactlyOneRow) {
    for (int column : {1, 5}) {
        Fixture f;
        f.console.put_text(std::string(static_cast<std::size_t>(column - 1), 'a'));
        f.console.put_line("");
        EXPECT_EQ(f.screen().cursor().row, Row{2}) << column;
        EXPECT_EQ(f.screen().cursor().column, Column{1}) << column;
        EXPECT_EQ(row_trimmed(f.screen(), 2), "") << column;
    }
}

// Text scrolls within rows 1 to 24 and row 25 stays out of it. Each line ends with a move down, so
// after 23 lines the cursor is on row 24 with nothing scrolled, and each further line scrolls
// once: 60 lines give 60 - 23 = 37 scrolls.
TEST(Screen, LinesBeyondTheWindowScrollIt) {
    struct Case { int lines; std::uint32_t scrolls; };
    for (const Case c : {Case{23, 0}, Case{24, 1}, Case{28, 5}, Case{60, 37}}) {
        Fixture f;
        f.console.set_key_labels(false);
        for (int n = 1; n <= c.lines; ++n) f.console.put_line(line(n));
        EXPECT_EQ(f.screen().scroll_count(), c.scrolls) << c.lines;
        const int first = c.lines <= 23 ? 1 : c.lines - 22;
        for (int row = 1; row <= std::min(23, c.lines); ++row)
            EXPECT_EQ(row_trimmed(f.screen(), row), line(first + row - 1)) << c.lines << " row " << row;
        EXPECT_EQ(row_trimmed(f.screen(), 25), "") << c.lines;
        // With fewer than 23 lines the cursor has not reached row 24, so its position is checked
        // only from there on.
        if (c.lines >= 23) {
            EXPECT_EQ(row_trimmed(f.screen(), 24), "");
            EXPECT_EQ(f.screen().cursor().row, Row{24});
            EXPECT_EQ(f.screen().cursor().column, Column{1});
        }
    }
}

// Twenty-three lines bring the cursor to row 24, where "bottom" is written in attribute 7. The
// line end then scrolls: "bottom" moves up to row 23 with its old attribute, and the new row 24 is
// blank in 14 on 4, which is 78. The label row neither moves nor changes color.
TEST(Screen, ScrolledInRowTakesTheCurrentColorsAndTheLastRowStays) {
    Fixture f;
    f.console.set_key_labels(true);  // something on the last row to watch
    for (int n = 1; n <= 23; ++n) f.console.put_line(line(n));
    f.console.put_text("bottom");
    f.console.set_colors(14, 4);
    f.console.put_line("");
    EXPECT_EQ(row_trimmed(f.screen(), 23), "bottom");
    EXPECT_EQ(f.screen().at(Row{23}, Column{1}).attribute, 7);
    for (int column = 1; column <= 80; ++column) EXPECT_EQ(f.screen().at(Row{24}, Column{column}), (Cell{' ', 78}));
    EXPECT_EQ(row_text(f.screen(), 25).substr(0, 10), "1       2 ");
    EXPECT_EQ(f.screen().at(Row{25}, Column{1}).attribute, 7);
}

// The cursor starts on row 24, so 80 of the 100 characters fill that row and the remaining 20 need
// another one. The wrap scrolls once, which moves the full row to 23 and leaves the rest on 24.
TEST(Screen, LongTextWrapsAndScrollsAtTheBottom) {
    Fixture f;
    for (int n = 1; n <= 23; ++n) f.console.put_line(line(n));
    f.console.put_text(std::string(100, 'z'));
    EXPECT_EQ(f.screen().scroll_count(), 1u);
    EXPECT_EQ(row_trimmed(f.screen(), 23), std::string(80, 'z'));
    EXPECT_EQ(row_trimmed(f.screen(), 24), std::string(20, 'z'));
}

// Ten labels of 8 columns each fill the 80 columns exactly, which is why "10" is padded to the
// same width as the single digits. They are drawn in the colors current at that moment, here 0x1F,
// and the text cursor stays behind "ab" at column 3.
TEST(Screen, KeyLabelsFillTheLastRow) {
    Fixture f;
    f.console.set_colors(15, 1);
    f.console.put_text("ab");
    f.console.set_key_labels(true);
    std::string expected;
    for (int n = 1; n <= 10; ++n) {
        std::string label = std::to_string(n);
        label.resize(8, ' ');
        expected += label;
    }
    EXPECT_EQ(row_text(f.screen(), 25), expected);
    EXPECT_EQ(f.screen().at(Row{25}, Column{80}).attribute, 0x1F);
    EXPECT_EQ(f.screen().cursor().column, Column{3});
    EXPECT_TRUE(f.screen().key_labels_shown());

    f.console.set_colors(7, 0);
    f.console.clear_screen();
    EXPECT_EQ(row_text(f.screen(), 25), expected);  // drawn again after every clearing

    f.console.set_key_labels(false);
    EXPECT_EQ(row_trimmed(f.screen(), 25), "");
    EXPECT_FALSE(f.screen().key_labels_shown());
}

// With output that is not a terminal, text goes out as bytes and the screen model stays blank with
// its cursor unmoved. Only the stream column advances, and a line end sets it back to 1.
TEST(Screen, StreamOutputSendsBytesAndLineEnds) {
    Fixture f(MemoryDevice::Options{.input_is_terminal = false, .output_is_terminal = false});
    f.console.put_line("abc");
    EXPECT_EQ(f.device.output, "abc\r\n");
    EXPECT_EQ(row_trimmed(f.screen(), 1), "");  // the screen shows none of it
    EXPECT_EQ(f.screen().cursor().row, Row{1});
    EXPECT_EQ(f.screen().stream_column(), Column{1});

    // The stream column takes the cursor's place in the fit rule; nothing is split.
    f.device.output.clear();
    // After 77 characters the stream column is 78, so "bcde" would end at 81 and a line end goes
    // out first. The 90 characters don't fit behind "bcde" either, so they start on a new line and
    // go out in one piece, although they exceed 80. The "g" after them again needs a line end.
    f.console.put_text(std::string(77, 'a'));
    f.console.put_text("bcde");
    f.console.put_text(std::string(90, 'f'));
    f.console.put_text("g");
    EXPECT_EQ(f.device.output, std::string(77, 'a') + "\r\nbcde\r\n" + std::string(90, 'f') + "\r\ng");

    // Clearing and colors send nothing.
    f.device.output.clear();
    f.console.set_colors(14, 1);
    f.console.clear_screen();
    EXPECT_EQ(f.device.output, "");
}

// A number is written with a sign place in front and a blank behind, so 15 takes 4 characters.
// From stream column 78 it would end at 81 and goes to a new line; "-1 " follows directly, as the
// minus sign takes the place of the leading blank.
TEST(Screen, StreamNumbersUseTheStreamColumn) {
    Fixture f(MemoryDevice::Options{.input_is_terminal = false, .output_is_terminal = false});
    f.console.put_text(std::string(77, '.'));
    f.console.put_number(15);
    f.console.put_number_line(-1);
    EXPECT_EQ(f.device.output, std::string(77, '.') + "\r\n 15 -1 \r\n");
}

// The 4 characters of " 15 " don't fit from column 78, so the number moves whole, its leading
// blank included.
TEST(Screen, NumbersAreItemsOfTheFitRule) {
    Fixture f;
    f.console.put_text(std::string(77, '.'));
    f.console.put_number(15);
    EXPECT_EQ(f.screen().cursor().row, Row{2});
    EXPECT_EQ(row_text(f.screen(), 2).substr(0, 4), " 15 ");

    Fixture g;
    // Each number brings its own blanks, so two blanks stand between neighbours that aren't
    // negative. The four items take 3 + 3 + 3 + 4 = 13 columns; the 14th character compared is an
    // untouched cell.
    for (float v : {0.0f, 7.0f, 1.0f}) g.console.put_number(v);
    g.console.put_number_line(15);
    EXPECT_EQ(row_text(g.screen(), 1).substr(0, 14), " 0  7  1  15  ");
    EXPECT_EQ(g.screen().cursor().row, Row{2});
    EXPECT_EQ(g.screen().cursor().column, Column{1});

    Fixture h;
    h.console.put_number(-1);
    h.console.put_number(7);
    // The bar marks where the trimmed row ends. The blank behind the 7 was trimmed away but still
    // counts for the cursor: "-1 " and " 7 " take 6 columns, so the cursor stands at 7.
    EXPECT_EQ(row_trimmed(h.screen(), 1) + "|", "-1  7|");
    EXPECT_EQ(h.screen().cursor().column, Column{7});
}

// --- the model on its own ------------------------------------------------------------------

using console::Geometry;
using console::Position;
using console::ScreenState;

// A row can never stand where a column is meant, nor a plain number where either is.
static_assert(!std::is_convertible_v<console::Row, console::Column>);
// Together with the neighbouring checks, this turns a swapped row and column into a compile error
// instead of a wrong position at run time.
static_assert(!std::is_convertible_v<console::Column, console::Row>);
static_assert(!std::is_convertible_v<int, console::Row> && !std::is_convertible_v<console::Row, int>);

// Wraps both numbers in their own types, so the tables below stay short. It checks no range;
// several cases pass row 0 or column 90 on purpose to see the model limit them.
Position at(int row, int column) { return Position{Row{row}, Column{column}}; }

// Column 81 is a real state of the cursor: the row is full and the move to the next one is still
// due. A display has no such column, so the position shown is 80, while `cursor()` keeps reporting
// 81.
TEST(ScreenModel, CursorStepsAcrossRowEndsAndShowsOnTheLastColumnPastTheEdge) {
    struct Case {
        const char* name;
        Position from;
        std::function<void(ScreenState&)> step;
        Position to;
        Position shown;  // where a display puts it
    };
    // Steps can be checked by counting cells from the top left, (row - 1) * 80 + column - 1. From
    // row 3, column 10 that is 169; 85 back gives 84, which is row 2, column 5. Going forward, a
    // count that ends just behind a row's last column stays on that row at 81, and only a further
    // step moves down, to column 2.
    const Case cases[] = {
        {"left inside a row", at(3, 10), [](ScreenState& s) { s.cursor_left(); }, at(3, 9), at(3, 9)},
        {"left from column 1 to the row above", at(3, 1), [](ScreenState& s) { s.cursor_left(); }, at(2, 80), at(2, 80)},
        {"left from the top left stays", at(1, 1), [](ScreenState& s) { s.cursor_left(); }, at(1, 1), at(1, 1)},
        {"left from past the edge to the last column", at(3, 81), [](ScreenState& s) { s.cursor_left(); }, at(3, 80), at(3, 80)},
        {"right onto the last column", at(3, 79), [](ScreenState& s) { s.cursor_right(); }, at(3, 80), at(3, 80)},
        {"right past the edge", at(3, 80), [](ScreenState& s) { s.cursor_right(); }, at(3, 81), at(3, 80)},
        {"right from past the edge ends the line first", at(3, 81), [](ScreenState& s) { s.cursor_right(); }, at(4, 2), at(4, 2)},
        {"a character in the last column", at(5, 80), [](ScreenState& s) { s.write_char('x'); }, at(5, 81), at(5, 80)},
        {"a character past the edge goes to the next row", at(5, 81), [](ScreenState& s) { s.write_char('x'); }, at(6, 2), at(6, 2)},
        {"a line end past the edge moves down once", at(5, 81), [](ScreenState& s) { s.line_end(); }, at(6, 1), at(6, 1)},
        {"a line end on the window's last row stays there", at(24, 81), [](ScreenState& s) { s.line_end(); }, at(24, 1), at(24, 1)},
        {"placing keeps the cursor in the window", at(1, 1), [](ScreenState& s) { s.place_cursor(at(25, 90)); }, at(24, 81), at(24, 80)},
        {"placing below row 1 and column 1", at(9, 9), [](ScreenState& s) { s.place_cursor(at(0, 0)); }, at(1, 1), at(1, 1)},
        {"many steps back across rows", at(3, 10), [](ScreenState& s) { s.cursor_back(85); }, at(2, 5), at(2, 5)},
        {"steps back from past the edge", at(3, 81), [](ScreenState& s) { s.cursor_back(81); }, at(2, 80), at(2, 80)},
        {"steps back stop at the top left", at(2, 5), [](ScreenState& s) { s.cursor_back(500); }, at(1, 1), at(1, 1)},
        {"no step back keeps the state past the edge", at(3, 81), [](ScreenState& s) { s.cursor_back(0); }, at(3, 81), at(3, 80)},
        {"steps on past the edge end the line there", at(3, 79), [](ScreenState& s) { s.cursor_forward(3); }, at(4, 2), at(4, 2)},
        {"steps on up to the edge stay on the row", at(3, 1), [](ScreenState& s) { s.cursor_forward(80); }, at(3, 81), at(3, 80)},
        {"steps on over whole rows", at(3, 5), [](ScreenState& s) { s.cursor_forward(240); }, at(6, 5), at(6, 5)},
        {"steps on from the window's last row scroll", at(24, 80), [](ScreenState& s) { s.cursor_forward(2); }, at(24, 2), at(24, 2)},
    };
    for (const Case& c : cases) {
        // A fresh model for each case keeps the cursor and any scrolling of one case out of the
        // next. `place_cursor` accepts column 81, which is how cases start past the edge.
        ScreenState s;
        s.place_cursor(c.from);
        c.step(s);
        EXPECT_EQ(s.cursor(), c.to) << c.name;
        EXPECT_EQ(s.display_cursor(), c.shown) << c.name;
        EXPECT_EQ(s.beyond_right_edge(), c.to.column == Column{81}) << c.name;
    }
}

// The rows whose cells now differ from `before` (cells row by row), in order.
std::vector<int> rows_differing(const ScreenState& s, const std::vector<Cell>& before) {
    std::vector<int> rows;
    const auto width = static_cast<std::size_t>(s.columns().value());
    for (Row row{1}; row <= s.rows(); ++row) {
        const auto now = s.row_cells(row);
        if (!std::equal(now.begin(), now.end(), before.begin() + static_cast<std::ptrdiff_t>(width * static_cast<std::size_t>(row.value() - 1)))) {
            rows.push_back(row.value());
        }
    }
    return rows;
}

std::vector<Cell> cells_of(const ScreenState& s) { return {s.cells().begin(), s.cells().end()}; }

TEST(ScreenModel, EveryOperationChangesTheRowsItShould) {
    struct Case {
        const char* name;
        bool filled;  // every row holds its number from column 41 on
        Position cursor;
        std::function<void(ScreenState&)> operation;
        std::vector<int> changed;  // the rows, in order
    };
    std::vector<int> window(24);
    for (int row = 1; row <= 24; ++row) window[static_cast<std::size_t>(row - 1)] = row;
    std::vector<int> all = window;
    all.push_back(25);
    const Case cases[] = {
        {"a character", false, at(7, 3), [](ScreenState& s) { s.write_char('a'); }, {7}},
        {"a character the cell holds already", false, at(7, 3), [](ScreenState& s) { s.write_char(' '); }, {}},
        {"a text that fits", false, at(7, 3), [](ScreenState& s) { s.write_text("abc"); }, {7}},
        {"a text across a row end", false, at(7, 79), [](ScreenState& s) { s.write_text("abc"); }, {7, 8}},
        {"a text over a whole row", false, at(7, 79), [](ScreenState& s) { s.write_text(std::string(90, 'a')); }, {7, 8, 9}},
        {"repeated blanks across a row end", false, at(7, 80), [](ScreenState& s) { s.write_repeated('x', 2); }, {7, 8}},
        {"a text the row holds already", false, at(1, 1), [](ScreenState& s) { s.write_text("   "); }, {}},
        {"plain text of the end", false, at(7, 80), [](ScreenState& s) { s.write_plain_char('a'); }, {7}},
        {"a line end inside the window", false, at(7, 3), [](ScreenState& s) { s.line_end(); }, {}},
        {"a line end that scrolls", true, at(24, 3), [](ScreenState& s) { s.line_end(); }, window},
        {"the label row", false, at(7, 3), [](ScreenState& s) { s.set_key_labels(true); }, {25}},
        {"a clearing in new colors", false, at(7, 3), [](ScreenState& s) { s.set_colors(14, 1); s.clear(); }, all},
        {"a clearing of a screen blank in its colors", false, at(7, 3), [](ScreenState& s) { s.clear(); }, {}},
        {"a clearing of a written screen", true, at(7, 3), [](ScreenState& s) { s.clear(); }, all},
        {"a character written and cleared away", false, at(7, 3), [](ScreenState& s) { s.write_char('a'); s.clear(); }, {}},
        {"a clearing that no display shows", true, at(7, 3), [](ScreenState& s) { s.clear_unseen(); }, {}},
        {"new colors", false, at(7, 3), [](ScreenState& s) { s.set_colors(14, 1); }, {}},
        {"cursor moves", false, at(7, 1), [](ScreenState& s) {
             s.cursor_left();
             s.cursor_right();
             s.show_cursor(console::CursorShape::HalfBlock);
         }, {}},
        {"a cell put anywhere", false, at(7, 3), [](ScreenState& s) { s.put(at(25, 40), Cell{'x', 7}); }, {25}},
    };
    for (const Case& c : cases) {
        ScreenState s;
        if (c.filled) {
            for (int row = 1; row <= 25; ++row) {
                const std::string number = "row " + std::to_string(row);
                for (std::size_t i = 0; i < number.size(); ++i)
                    s.put(at(row, 41 + static_cast<int>(i)), Cell{static_cast<std::uint8_t>(number[i]), 7});
            }
        }
        s.place_cursor(c.cursor);
        const std::vector<Cell> before = cells_of(s);
        c.operation(s);
        EXPECT_EQ(rows_differing(s, before), c.changed) << c.name;
    }
}

TEST(ScreenModel, AScreenClearedAndDrawnAgainDiffersOnlyInTheRowsDrawnDifferently) {
    // Drawn as a screen that clears itself for every key: a title, a line that changes with
    // the key, a line cleared and written back in other colors, and the label row.
    const auto draw = [](ScreenState& s, std::string_view changing, std::uint8_t third_foreground) {
        s.set_colors(7, 1);
        s.clear();
        s.write_text("Title");
        s.line_end();
        s.write_text(changing);
        s.line_end();
        s.set_colors(third_foreground, 1);
        s.write_text("third");
        s.set_colors(7, 1);
    };
    ScreenState s;
    s.set_key_labels(true);
    draw(s, "one", 14);
    const std::vector<Cell> before_any = cells_of(ScreenState{});
    const std::vector<Cell> first = cells_of(s);
    draw(s, "one", 14);
    EXPECT_EQ(rows_differing(s, first), std::vector<int>{});
    draw(s, "two", 15);
    EXPECT_EQ(rows_differing(s, first), (std::vector<int>{2, 3}));
    const std::vector<Cell> second = cells_of(s);
    draw(s, "six", 14);
    draw(s, "two", 15);
    EXPECT_EQ(rows_differing(s, second), std::vector<int>{});
    EXPECT_EQ(rows_differing(s, first), (std::vector<int>{2, 3}));
    EXPECT_EQ(rows_differing(s, before_any).size(), 25U);
    // A row written before a clearing comes out blank again.
    s.place_cursor(at(10, 1));
    s.write_char('x');
    const std::vector<Cell> third = cells_of(s);
    draw(s, "two", 15);
    EXPECT_EQ(rows_differing(s, third), std::vector<int>{10});
    EXPECT_EQ(s.at(Row{10}, Column{1}), (Cell{' ', 0x17}));
}

TEST(ScreenModel, AScreenDrawnAgainHoldsWhatItWasLastGiven) {
    // Between two looks at a screen with "abc" on row 2 and "xy" on row 4 (and, in some cases,
    // the labels shown), the screen is cleared and drawn in different ways.
    const auto text_at = [](ScreenState& s, int row, int column, std::string_view text) {
        s.place_cursor(at(row, column));
        s.write_text(text);
    };
    const auto draw = [&](ScreenState& s) {
        text_at(s, 2, 1, "abc");
        text_at(s, 4, 3, "xy");
    };
    struct Case {
        const char* name;
        bool labels;
        std::function<void(ScreenState&)> between;
        std::vector<int> changed;
    };
    std::vector<int> window(24);
    for (int row = 1; row <= 24; ++row) window[static_cast<std::size_t>(row - 1)] = row;
    const Case cases[] = {
        {"cleared and drawn the same", false, [&](ScreenState& s) { s.clear(); draw(s); }, {}},
        {"cleared, read, then drawn the same", false, [&](ScreenState& s) {
             s.clear();
             EXPECT_EQ(s.at(at(2, 1)), (Cell{' ', 7}));
             draw(s);
         }, {}},
        {"drawn a character at a time", false, [&](ScreenState& s) {
             s.clear();
             s.place_cursor(at(2, 1));
             for (const char c : std::string_view("abc")) s.write_char(static_cast<std::uint8_t>(c));
             text_at(s, 4, 3, "x");
             text_at(s, 4, 4, "y");
         }, {}},
        {"drawn from the right", false, [&](ScreenState& s) {
             s.clear();
             text_at(s, 2, 3, "c");
             text_at(s, 2, 1, "ab");
             text_at(s, 4, 4, "y");
             text_at(s, 4, 3, "x");
         }, {}},
        {"drawn with a blank skipped over", false, [&](ScreenState& s) {
             s.clear();
             text_at(s, 2, 1, "ab");
             s.cursor_forward(1);
             s.write_char('c');
             text_at(s, 4, 3, "xy");
         }, {2}},
        {"one letter different", false, [&](ScreenState& s) {
             s.clear();
             text_at(s, 2, 1, "abd");
             text_at(s, 4, 3, "xy");
         }, {2}},
        {"one row in other colors", false, [&](ScreenState& s) {
             s.clear();
             s.set_colors(14, 0);
             text_at(s, 2, 1, "abc");
             s.set_colors(7, 0);
             text_at(s, 4, 3, "xy");
         }, {2}},
        {"a row left out", false, [&](ScreenState& s) {
             s.clear();
             text_at(s, 2, 1, "abc");
         }, {4}},
        {"cleared only", false, [](ScreenState& s) { s.clear(); }, {2, 4}},
        {"cleared and read only", false, [](ScreenState& s) {
             s.clear();
             (void)s.cells();
         }, {2, 4}},
        {"drawn, then a blank written where one stood", false, [&](ScreenState& s) {
             s.clear();
             draw(s);
             text_at(s, 4, 1, " ");
         }, {}},
        {"drawn, cleared again and left blank", false, [&](ScreenState& s) {
             s.clear();
             draw(s);
             s.clear();
         }, {2, 4}},
        {"a blank row drawn, then cleared and left blank", false, [&](ScreenState& s) {
             s.clear();
             draw(s);
             text_at(s, 6, 1, "new");
             s.clear();
             draw(s);
         }, {}},
        {"a blank row given a character, then cleared and left blank", false, [&](ScreenState& s) {
             s.clear();
             draw(s);
             s.place_cursor(at(6, 1));
             s.write_char('n');
             s.clear();
             draw(s);
         }, {}},
        {"a blank row drawn", false, [&](ScreenState& s) {
             s.clear();
             draw(s);
             text_at(s, 6, 1, "new");
         }, {6}},
        {"cleared twice, drawn the same", false, [&](ScreenState& s) {
             s.clear();
             draw(s);
             s.clear();
             draw(s);
         }, {}},
        {"changed, cleared and drawn back", false, [&](ScreenState& s) {
             s.clear();
             draw(s);
             text_at(s, 2, 10, "q");
             text_at(s, 4, 1, "xy");
             s.clear();
             draw(s);
         }, {}},
        {"changed after drawing", false, [&](ScreenState& s) {
             s.clear();
             draw(s);
             (void)s.cells();
             text_at(s, 2, 10, "q");
         }, {2}},
        {"changed and set back after drawing", false, [&](ScreenState& s) {
             s.clear();
             draw(s);
             (void)s.cells();
             text_at(s, 2, 1, "z");
             text_at(s, 2, 1, "a");
         }, {}},
        // What was written before the clearing is gone.
        {"written before the clearing", false, [&](ScreenState& s) {
             text_at(s, 2, 1, "zzz");
             s.clear();
             draw(s);
         }, {}},
        {"a scroll after drawing", false, [&](ScreenState& s) {
             s.clear();
             draw(s);
             s.place_cursor(at(24, 1));
             s.line_end();
         }, {1, 2, 3, 4}},
        {"the labels drawn again by the clearing", true, [&](ScreenState& s) { s.clear(); draw(s); }, {}},
        {"the labels drawn in other colors", true, [&](ScreenState& s) {
             s.set_colors(7, 1);
             s.clear();
             s.set_colors(7, 0);
             draw(s);
         }, [] {
             std::vector<int> all(25);
             for (int row = 1; row <= 25; ++row) all[static_cast<std::size_t>(row - 1)] = row;
             return all;
         }()},
        {"the labels hidden and shown again", true, [&](ScreenState& s) {
             s.clear();
             draw(s);
             s.set_key_labels(false);
             s.set_key_labels(true);
         }, {}},
        {"the labels hidden", true, [&](ScreenState& s) {
             s.clear();
             draw(s);
             s.set_key_labels(false);
         }, {25}},
    };
    for (const Case& c : cases) {
        ScreenState s;
        s.clear();
        if (c.labels) s.set_key_labels(true);
        draw(s);
        const std::vector<Cell> before = cells_of(s);
        c.between(s);
        EXPECT_EQ(rows_differing(s, before), c.changed) << c.name;
    }
}

}  // namespace
