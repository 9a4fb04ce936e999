// Frames of the libvterm screen and their differences (see frame.h).
#include "frame.h"

#include <utility>

#include "terminal/cp437.h"

namespace bench {

namespace {

using testing_support::VtermScreen;

int palette_index(const VtermScreen& screen, const testing_support::TerminalColor& color, bool foreground) {
    if (color.is_default) return foreground ? 7 : 0;
    if (color.index >= 0 && color.index < 16) return color.index;
    // A 256-color entry or a direct color, from the program on a terminal that answered as one
    // of them: the PC color it stands for, by the index that shows it on a 16-color terminal.
    for (int pc = 0; pc < 16; ++pc) {
        const bool shows = color.index >= 16 ? screen.nearest_palette_index(VtermScreen::pc_rgb(pc)) == color.index
                                             : VtermScreen::pc_rgb(pc) == color.rgb;
        if (shows) return VtermScreen::ansi_index_for_pc(pc);
    }
    return -1;
}

}  // namespace

// The limits are where UTF-8 grows by a byte: U+0041 takes 1, U+00E9 takes 2 and U+2588 takes 3.
std::size_t utf8_length(char32_t glyph) {
    if (glyph < 0x80) return 1;
    if (glyph < 0x800) return 2;
    if (glyph < 0x10000) return 3;
    return 4;
}

// Trailing blanks are kept, so the text covers all 80 columns; in bytes it is longer than 80 as
// soon as one glyph is not ASCII.
std::string Frame::row_text(int row) const {
    std::string out;
    for (int c = 1; c <= kColumns; ++c) terminal::append_utf8(out, at(row, c).glyph);
    return out;
}

Cell cell_of(const testing_support::VtermScreen& screen, int row, int column) {
    const testing_support::TerminalCell shown = screen.cell(row, column);
    Cell cell;
    cell.glyph = shown.glyph;
    cell.foreground = palette_index(screen, shown.foreground, true);
    cell.background = palette_index(screen, shown.background, false);
    cell.blink = shown.blink;
    // Bold with a dark color is its bright color, as the terminals that are sent bright
    // colors so (the Linux console) show it; the program sends bold for nothing else.
    if (shown.bold && cell.foreground >= 0 && cell.foreground < 8) cell.foreground += 8;
    if (shown.reverse) std::swap(cell.foreground, cell.background);
    return cell;
}

Frame frame_of(const testing_support::VtermScreen& screen) {
    Frame f;
    for (int r = 1; r <= kRows; ++r) {
        // Rows and columns count from 1 and the array from 0, row by row: row 2, column 1 lands at
        // 80, and row 25, column 80 at 1999, the last element.
        for (int c = 1; c <= kColumns; ++c) f.cells[static_cast<std::size_t>((r - 1) * kColumns + c - 1)] = cell_of(screen, r, c);
    }
    f.cursor_row = screen.cursor_row();
    f.cursor_column = screen.cursor_column();
    f.cursor_visible = screen.cursor_visible();
    return f;
}

// Charges the new glyph, not the old one: 'A' turning into U+2588 costs 3 bytes, the reverse costs
// 1. Color changes and cursor moves add nothing of their own.
std::size_t changed_cell_bytes(const Frame& before, const Frame& after) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < after.cells.size(); ++i) {
        if (!looks_same(before.cells[i], after.cells[i])) bytes += utf8_length(after.cells[i].glyph);
    }
    return bytes;
}

// A cell that was cleared to a blank costs nothing here, though changed_cell_bytes charges one
// byte for it.
std::size_t changed_content_bytes(const Frame& before, const Frame& after) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < after.cells.size(); ++i) {
        if (after.cells[i].glyph != U' ' && !looks_same(before.cells[i], after.cells[i])) bytes += utf8_length(after.cells[i].glyph);
    }
    return bytes;
}

// Counts cells by the same looks_same test, so a blank whose foreground alone changed is not
// counted.
int changed_cells(const Frame& before, const Frame& after) {
    int changed = 0;
    for (std::size_t i = 0; i < after.cells.size(); ++i) {
        if (!looks_same(before.cells[i], after.cells[i])) ++changed;
    }
    return changed;
}

}  // namespace bench
