// A whole screen at one moment as the bench compares them, read from the harness's libvterm
// screen: the program's frames against ncurses's, and each against the one before.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "support/vterm_screen.h"

namespace bench {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

// One cell as a person sees it. Colors are terminal palette indexes 0-15 (the ANSI order);
// the terminal's default colors count as 7 on 0, which is what both renderers mean by them.
struct Cell {
    char32_t glyph = U' ';
    int foreground = 7;
    int background = 0;
    bool blink = false;
    friend bool operator==(const Cell&, const Cell&) = default;
};

inline bool is_blank(const Cell& cell) { return cell.glyph == U' '; }

// Whether two cells look alike: a blank shows no foreground, so only its background and
// blink count.
inline bool looks_same(const Cell& a, const Cell& b) {
    if (is_blank(a) && is_blank(b)) return a.background == b.background && a.blink == b.blink;
    return a == b;
}

// How many bytes a glyph takes in UTF-8.
std::size_t utf8_length(char32_t glyph);

// A whole screen at one moment, with the cursor.
struct Frame {
    std::array<Cell, kRows * kColumns> cells{};
    int cursor_row = 1, cursor_column = 1;  // 1-based
    bool cursor_visible = true;

    const Cell& at(int row, int column) const { return cells[static_cast<std::size_t>((row - 1) * kColumns + column - 1)]; }
    // The row as UTF-8.
    std::string row_text(int row) const;
};

// A cell of the screen as the bench compares them (a reversed cell with its colors swapped).
Cell cell_of(const testing_support::VtermScreen& screen, int row, int column);
// The screen's first kRows by kColumns cells and its cursor.
Frame frame_of(const testing_support::VtermScreen& screen);

// The bytes of the cells that look different in `after`: the least any renderer could send.
std::size_t changed_cell_bytes(const Frame& before, const Frame& after);
// The same without the blanks: the bytes of the changed cells that show a glyph.
std::size_t changed_content_bytes(const Frame& before, const Frame& after);
// The same without the blanks: the bytes of the changed cells that show a glyph.
std::size_t changed_content_bytes(const Frame& before, const Frame& after);
// How many cells look different.
int changed_cells(const Frame& before, const Frame& after);

}  // namespace bench
