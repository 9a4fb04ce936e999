// The screen as a Windows console's cells, and the PC colors as its palette.
#include <gtest/gtest.h>

#include "console/screen.h"
#include "terminal/cp437.h"
#include "terminal/windows/console_cells.h"

namespace {

using console::Column;
using console::Geometry;
using console::Row;
using console::ScreenState;
using terminal::windows::cells_of_screen;
using terminal::windows::console_attribute;
using terminal::windows::ConsoleCell;

TEST(ConsoleAttribute, KeepsThePcColorNumbersAndLeavesBlinkOut) {
    struct Case { std::uint8_t pc; std::uint16_t console; };
    const Case cases[] = {{0x07, 0x07}, {0x1F, 0x1F}, {0x4E, 0x4E}, {0x70, 0x70}, {0x8C, 0x0C}, {0xF1, 0x71}};
    for (const Case& c : cases) EXPECT_EQ(console_attribute(c.pc), c.console) << int(c.pc);
}

TEST(CellsOfScreen, EveryCellAsItsGlyphAndAttributeAndBlackBeyondTheScreen) {
    ScreenState screen(Geometry{Row{25}, Column{80}});
    screen.set_colors(14, 1);
    screen.clear();
    screen.set_colors(15 + 16, 4);
    screen.write_text("\xC9\x01" "A");
    std::vector<ConsoleCell> cells;
    cells_of_screen(screen, 30, 90, cells);
    ASSERT_EQ(cells.size(), 30u * 90u);
    for (int row = 1; row <= 30; ++row) {
        for (int column = 1; column <= 90; ++column) {
            const ConsoleCell got = cells[static_cast<std::size_t>((row - 1) * 90 + column - 1)];
            if (row > 25 || column > 80) {
                EXPECT_EQ(got, (ConsoleCell{u' ', 0})) << row << "," << column;
                continue;
            }
            const console::Cell cell = screen.at(Row{row}, Column{column});
            EXPECT_EQ(got.character, static_cast<char16_t>(terminal::cp437_to_unicode(cell.code))) << row << "," << column;
            EXPECT_EQ(got.attributes, console_attribute(cell.attribute)) << row << "," << column;
        }
    }
    EXPECT_EQ(cells[0], (ConsoleCell{u'\u2554', 0x4F}));
    EXPECT_EQ(cells[1], (ConsoleCell{u'\u263A', 0x4F}));
    EXPECT_EQ(cells[2], (ConsoleCell{u'A', 0x4F}));
    EXPECT_EQ(cells[3], (ConsoleCell{u' ', 0x1E}));
}

TEST(CellsOfScreen, ASmallerWindowShowsTheTopLeftOfTheScreen) {
    ScreenState screen(Geometry{Row{25}, Column{80}});
    screen.write_text("abc");
    std::vector<ConsoleCell> cells;
    cells_of_screen(screen, 2, 2, cells);
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0].character, u'a');
    EXPECT_EQ(cells[1].character, u'b');
}

TEST(PcColorTable, HoldsThePcColorsAsTheConsoleWritesThem) {
    const auto table = terminal::windows::pc_color_table();
    EXPECT_EQ(table[0], 0x000000u);
    EXPECT_EQ(table[1], 0xAA0000u);  // blue, in the table's 0x00BBGGRR
    EXPECT_EQ(table[4], 0x0000AAu);  // red
    EXPECT_EQ(table[6], 0x0055AAu);  // brown: red 0xAA, green 0x55
    EXPECT_EQ(table[14], 0x55FFFFu); // yellow
    EXPECT_EQ(table[15], 0xFFFFFFu);
}

}  // namespace
