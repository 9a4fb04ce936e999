// The mini color guide: the selections on two swatch lines, stepped one color at a time.
#include "guide/screens.h"

namespace guide {

namespace {

constexpr Real kForegroundWrap = 16;
constexpr Real kBackgroundWrap = 8;

// One stepping key: the field it steps and the value at which it starts again from 0.
// The wrap test is made on every key, not only after its own: a value that is not a whole
// number never equals the wrap value and keeps growing.
void step_if(std::string_view key, char letter, Real& field, Real wrap) {
    if (is_key(key, letter)) field = console::increment(field);
    if (field == wrap) field = 0;
}

}  // namespace

void apply_guide_key(Selections& selections, std::string_view key) {
    step_if(key, 'A', selections.border_foreground, kForegroundWrap);
    step_if(key, 'B', selections.border_background, kBackgroundWrap);
    step_if(key, 'C', selections.menu_foreground, kForegroundWrap);
    step_if(key, 'D', selections.menu_background, kBackgroundWrap);
}

ScreenId show_mini_guide(console::Console& console, Selections& selections, std::string& guide_key) {
    using console::to_color_code;
    for (;;) {
        console.clear_screen();
        console.set_colors(6, 0);
        console.put_line(" MINI COLOR GUIDE");
        console.put_line("");

        console.set_colors(to_color_code(selections.border_foreground), to_color_code(selections.border_background));
        console.put_line(" Current Border Color Selections            ");
        console.set_colors(to_color_code(selections.menu_foreground), to_color_code(selections.menu_background));
        console.put_line(" Current Menu Color Selections              ");

        console.set_colors(7, 0);
        for (int i = 0; i < 3; ++i) console.put_line("");
        console.put_line(" TO CHANGE  BORDER FOREGROUND PRESS <A>  BORDER BACKGROUND PRESS <B>");
        console.put_line(" TO CHANGE  MENU FOREGROUND PRESS <C>    MENU BACKGROUND PRESS <D>");
        console.put_line(" TO SEE SAMPLE MENU OF CURRENT SELECTIONS PRESS <S>     QUIT <Q> ");

        guide_key = console.read_key();
        apply_guide_key(selections, guide_key);
        if (is_key(guide_key, 'S')) return ScreenId::SampleMenu;
        if (is_key(guide_key, 'Q')) return ScreenId::AnotherMenu;
    }
}

}  // namespace guide
