// The screen a display's size chooses, and the words shown instead of it on a terminal too
// small for it, wrapped to the terminal's own size. Pure: sizes in, lines out.
#pragma once

#include <string>
#include <vector>

#include "console/position.h"

namespace terminal {

// The screen a display of `rows` by `columns` gets at the start: one that shows 40 columns, or
// 43 or 50 rows, is followed; anything else gets the 80 by 25 screen.
inline console::Geometry screen_for_display(int rows, int columns) {
    return console::Geometry{console::Row{(rows == 43 || rows == 50) ? rows : 25}, console::Column{columns == 40 ? 40 : 80}};
}

struct TooSmall {
    int rows = 0, columns = 0;                 // the terminal as it is
    int needed_rows = 24, needed_columns = 80; // what the screen in use needs
    // A start at exactly 40 columns would use the narrow screen instead.
    bool narrow_start_possible = true;

    // The sizes for the screen `screen` on a display of `rows` by `columns`.
    static TooSmall of(console::Geometry screen, int rows, int columns) {
        // The narrow screen is chosen at the start only; once it is 80 columns wide it stays so.
        return TooSmall{rows, columns, screen.rows.value() - 1, screen.columns.value(), screen.columns.value() != 40};
    }
    // The display cannot show the screen. Row 25 holds only the key labels, so a display one
    // row short still shows it.
    bool too_small() const { return columns < needed_columns || rows < needed_rows; }
};

// The notice as lines for a terminal of `width` columns and `height` rows: the fullest
// wording whose words all fit, wrapped at blanks; on a terminal too small for even the
// shortest wording, as much of that as fits. No line is longer than `width`, and there are no
// more than `height` lines.
std::vector<std::string> too_small_notice_lines(const TooSmall& sizes, int width, int height);

}  // namespace terminal
