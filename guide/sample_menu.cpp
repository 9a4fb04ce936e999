// The sample menu: a mock-up of a board menu in the selections, with its drop shadow, and
// the four numbers to copy into the menu configuration file.
#include "guide/screens.h"

namespace guide {

namespace {

constexpr int kMenuWidth = 71;  // the body of the menu; the whole mock-up is 77 wide

struct Painter {
    console::Console& console;
    const Selections& selections;
    void border() {
        console.set_colors(console::to_color_code(selections.border_foreground),
                           console::to_color_code(selections.border_background));
    }
    void menu() {
        console.set_colors(console::to_color_code(selections.menu_foreground),
                           console::to_color_code(selections.menu_background));
    }
    void shadow() { console.set_colors(0, 0); }

    // A line of the body with the shadow's two cells on its right.
    void body_line(std::string_view text) {
        border();
        console.put_text("  ");
        menu();
        console.put_text(text);
        shadow();
        console.put_text("  ");
        border();
        console.put_line("  ");
    }
};

}  // namespace

ScreenId show_sample_menu(console::Console& console, const Selections& selections, std::string& answer) {
    const std::string blank_body(kMenuWidth, ' ');
    Painter paint{console, selections};

    console.clear_screen();
    console.put_line("");

    paint.border();
    console.put_line("     Ombrix Sample Menu" + std::string(54, ' '));

    // The body's top margin: no shadow on the first line, it falls down and to the right.
    console.put_text("  ");
    paint.menu();
    console.put_text(blank_body);
    paint.border();
    console.put_line("    ");

    paint.body_line(" <B>..Bulletin Menu              <Q>..Questionaire Menu                ");
    paint.body_line(" <D>..Door Menu                  <S>..SysOp Menu                       ");
    paint.body_line(" <F>..File Menu                  <X>..Expert Toggle                    ");
    paint.body_line(blank_body);

    // The shadow's bottom line.
    paint.border();
    console.put_text("    ");
    paint.shadow();
    console.put_text(blank_body);
    paint.border();
    console.put_line("  ");

    console.put_line(std::string(77, ' '));

    console.set_colors(11, 0);
    console.put_line("");
    console.put_text(" THE ANSI NUMBERS FOR THIS MENU CONFIGURATION ARE: ");
    // In the order of the prompts, as stored, not as converted for the colors.
    console.set_colors(14, 0);
    console.put_number(selections.border_background);
    console.put_number(selections.border_foreground);
    console.put_number(selections.menu_background);
    console.put_number_line(selections.menu_foreground);

    console.set_colors(7, 0);
    console.put_line(" RETURN TO MINI COLOR GUIDE <Y/N?> ");
    answer = console.read_key();
    return is_key(answer, 'N') ? ScreenId::AnotherMenu : ScreenId::MiniGuide;
}

}  // namespace guide
