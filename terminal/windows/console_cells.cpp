// The screen's cells in a Windows console's terms.
#include "terminal/windows/console_cells.h"

#include <algorithm>

#include "terminal/cp437.h"
#include "terminal/pc_palette.h"

namespace terminal::windows {

void cells_of_screen(const console::ScreenState& screen, int rows, int columns, std::vector<ConsoleCell>& cells) {
    const std::size_t width = static_cast<std::size_t>(std::max(columns, 0));
    cells.assign(width * static_cast<std::size_t>(std::max(rows, 0)), ConsoleCell{u' ', 0});
    const int shown_rows = std::min(rows, screen.rows().value());
    const int shown_columns = std::min(columns, screen.columns().value());
    for (int row = 1; row <= shown_rows; ++row) {
        const auto source = screen.row_cells(console::Row{row});
        ConsoleCell* target = cells.data() + static_cast<std::size_t>(row - 1) * width;
        for (int column = 0; column < shown_columns; ++column) {
            const console::Cell cell = source[static_cast<std::size_t>(column)];
            // Every glyph of the code page lies in the Basic Multilingual Plane: one UTF-16 unit.
            target[column] = ConsoleCell{static_cast<char16_t>(cp437_to_unicode(cell.code)), console_attribute(cell.attribute)};
        }
    }
}

RendererOptions escape_sequence_options() {
    RendererOptions options;
    options.encoding = GlyphEncoding::Utf8;
    options.colors = ColorMode::TrueColor;
    options.synchronized_output = false;
    return options;
}

std::array<std::uint32_t, 16> pc_color_table() {
    // COLORREF: red in the low byte, blue in the third.
    std::array<std::uint32_t, 16> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Rgb rgb = kPcPalette[i];
        table[i] = static_cast<std::uint32_t>(rgb.red) | static_cast<std::uint32_t>(rgb.green) << 8 |
                   static_cast<std::uint32_t>(rgb.blue) << 16;
    }
    return table;
}

}  // namespace terminal::windows
