// The screen's cells in a Windows console's terms.
#include "terminal/windows/console_cells.h"

#include <algorithm>

#include "terminal/cp437.h"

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
    // The PC's levels: 0, 0x55, 0xAA and 0xFF, with brown's green at 0x55 rather than 0xAA.
    static constexpr std::uint32_t kRgb[16] = {
        0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
    };
    std::array<std::uint32_t, 16> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::uint32_t rgb = kRgb[i];
        table[i] = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    }
    return table;
}

}  // namespace terminal::windows
