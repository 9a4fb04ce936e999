// What the bench looks for on the program's screen to know that a key has been taken and
// its frame drawn.
#pragma once

#include <functional>
#include <string>

#include "frame.h"
#include "support/vterm_screen.h"
#include "support/screen_texts.h"

namespace bench {

using testing_support::VtermScreen;
namespace texts = testing_support::texts;

using Condition = std::function<bool(const VtermScreen&)>;

inline bool row_has(const VtermScreen& s, int row, const std::string& text) {
    return s.row_text(row).find(text) != std::string::npos;
}

inline bool cursor_at(const VtermScreen& s, int row, int column) {
    return s.cursor_visible() && s.cursor_row() == row && s.cursor_column() == column;
}

// The terminal palette index that shows a PC color: the PC swaps red and blue.
inline int ansi_index(int pc_color) { return VtermScreen::ansi_index_for_pc(pc_color); }

// The four colors as the mini guide steps them with its keys a to d.
struct Selections {
    int border_background = 0, border_foreground = 0, menu_background = 0, menu_foreground = 0;
    void step(char key) {
        if (key == 'a') ++border_foreground;
        if (key == 'b') ++border_background;
        if (key == 'c') ++menu_foreground;
        if (key == 'd') ++menu_background;
        if (border_foreground == 16) border_foreground = 0;
        if (border_background == 8) border_background = 0;
        if (menu_foreground == 16) menu_foreground = 0;
        if (menu_background == 8) menu_background = 0;
    }
};

inline bool swatch_shows(const VtermScreen& s, int row, int foreground, int background) {
    const Cell letter = cell_of(s, row, 2);
    const Cell blank = cell_of(s, row, 1);
    return letter.glyph == U'C' && letter.foreground == ansi_index(foreground) &&
           letter.background == ansi_index(background) && blank.background == ansi_index(background);
}

// The mini guide, its swatches in `sel`.
inline Condition guide_shows(Selections sel) {
    return [sel](const VtermScreen& s) {
        return row_has(s, 1, texts::kMiniGuideTitle) && row_has(s, 10, texts::kGuideKeys[2]) && !s.cursor_visible() &&
               swatch_shows(s, 3, sel.border_foreground, sel.border_background) &&
               swatch_shows(s, 4, sel.menu_foreground, sel.menu_background);
    };
}

// The color options menu waiting at its first prompt.
inline bool first_prompt(const VtermScreen& s) {
    return row_has(s, 20, texts::kFirstPrompt) && cursor_at(s, 20, texts::typing_column());
}

// The disclaimer question below the title.
inline bool disclaimer(const VtermScreen& s) {
    return row_has(s, 23, texts::kDisclaimer2) && !s.cursor_visible();
}

}  // namespace bench
