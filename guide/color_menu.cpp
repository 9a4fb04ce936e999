// The color options menu: the lists of colors and the four selection prompts.
#include "guide/screens.h"

namespace guide {

namespace {

// Returns n double-line cells as one string, so a box edge can be joined with + to the corner
// bytes and titles around it.
std::string horizontal(std::size_t n) { return repeat(kDoubleHorizontal, n); }

// The row is built on the first call and kept for the rest of the run, so the returned reference
// stays valid and later calls only reuse it.
const std::string& box_empty_line() {
    static const std::string line = " \xBA" + std::string(70, ' ') + "\xBA";
    return line;
}

// The 70 cells between the corners match the blank row and the option rows; change one width and
// the right border no longer lines up.
const std::string& box_bottom_line() {
    static const std::string line = " \xC8" + horizontal(70) + "\xBC";
    return line;
}

void draw_menu(console::Console& console) {
    console.clear_screen();
    console.set_colors(6, 0);
    console.put_line("");
    console.put_line(" MENU - ANSI COLOR SELECTION GUIDE");
    console.put_line("");

    console.set_colors(11, 0);
    // The literal is split after \xC9 because a hex escape takes every hex digit that follows, and
    // the B of BACKGROUND is one. The title's 24 letters and 46 line cells make the inner width of
    // 70.
    console.put_line(" \xC9" "BACKGROUND COLOR OPTIONS" + horizontal(46) + "\xBB  ");
    console.put_line(box_empty_line());
    console.put_line(" \xBA" "      0>Black         1>Blue          2>Green         3>Cyan          \xBA");
    console.put_line(" \xBA" "      4>Red           5>Magenta       6>Brown         7>White         \xBA");
    console.put_line(box_empty_line());
    console.put_line(box_bottom_line());
    console.put_line("");

    console.set_colors(13, 0);
    console.put_line(" \xC9" "FOREGROUND COLOR OPTIONS" + horizontal(46) + "\xBB");
    console.put_line(box_empty_line());
    console.put_line(" \xBA" "      0>Black         1>Blue          2>Green         3>Cyan          \xBA");
    console.put_line(" \xBA" "      4>Red           5>Purple        6>Brown         7>White         \xBA");
    console.put_line(" \xBA" "      8>Gray          9>Bright Blue  10>Lime         11>Bright Cyan   \xBA");
    console.put_line(" \xBA" "     12>Orange       13>Pink         14>Yellow       15>Bright White  \xBA");
    console.put_line(box_empty_line());
    console.put_line(box_bottom_line());
    console.put_line("");
}

// One row of the prompt table. The member pointer names which selection the answer goes to, so a
// single loop can fill all four fields; the limit is the highest value accepted.
struct Prompt {
    int foreground;
    std::string_view text;
    Real Selections::*field;
    Real limit;
};

// Backgrounds stop at 7 and foregrounds at 15, as in the two lists above, and each prompt repeats
// the color of its list: 11 for backgrounds, 13 for foregrounds.
constexpr Prompt kPrompts[] = {
    {11, " SELECT BORDER BACKGROUND COLOR BY NUMBER : ", &Selections::border_background, 7},
    {13, " SELECT BORDER FOREGROUND COLOR BY NUMBER : ", &Selections::border_foreground, 15},
    {11, " SELECT MENU BACKGROUND COLOR BY NUMBER   : ", &Selections::menu_background, 7},
    {13, " SELECT MENU FOREGROUND COLOR BY NUMBER   : ", &Selections::menu_foreground, 15},
};

}  // namespace

ScreenId show_color_menu(console::Console& console, Selections& selections) {
    draw_menu(console);
    for (const Prompt& prompt : kPrompts) {
        console.set_colors(prompt.foreground, 0);
        // Stored first, tested after: a rejected value stays in the record. Only the upper
        // limit is tested.
        selections.*prompt.field = console.ask_number(prompt.text);
        // The first value over its limit ends the questions. With 8 for the border background, 8 >
        // 7 leaves at once and the other three fields keep what they held before.
        if (selections.*prompt.field > prompt.limit) return ScreenId::IncorrectSelection;
    }
    return ScreenId::MiniGuide;
}

// The key is stored but not tested, so whichever key is read leads back to the menu, which asks
// for all four numbers again.
ScreenId show_incorrect_selection(console::Console& console, std::string& answer) {
    console.clear_screen();
    console.set_colors(14, 0);
    for (int i = 0; i < 3; ++i) console.put_line("");
    console.put_line(" INCORRECT SELECTION...");
    console.put_line(" PRESS <ENTER> TO START AGAIN...");
    answer = console.read_key();
    return ScreenId::ColorMenu;
}

}  // namespace guide
