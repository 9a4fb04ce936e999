// The color guide's loop over its steps, and the screens that do not depend on the
// selections: the title, the disclaimer, the another-menu question and the closing screen.
#include "guide/screen_flow.h"

#include "guide/screens.h"

namespace guide {

namespace {

// Who made the program and where to reach them.
constexpr std::string_view kCreditLine = "   A QEX SOFTWARE utility for Ombrix SysOps";
constexpr std::string_view kContactName = "Dana Quillfeather";
constexpr std::string_view kStreetAddress = "1428 Larkspur Lane";
constexpr std::string_view kCityLine = "Tintagel, OR 97000";
constexpr std::string_view kTelephone = "(555) 014-2731";

// Reads no key: the next step prints the disclaimer question straight below this screen, so
// nothing here may clear or pause at the end.
void show_title(console::Console& console) {
    console.clear_screen();
    for (int i = 0; i < 3; ++i) console.put_line("");
    console.set_colors(30, 0);
    console.put_line("   QEX SOFTWARE");
    console.put_line("");

    console.set_colors(9, 0);
    console.put_line("   " + repeat(kLightShade, 34));
    // Two shades, a space, 28 characters of name and version, a space and two blocks make 34
    // cells, the width of the bars above and below.
    console.put_line("   \xB1\xB1 Ombrix TINTOMAGRAVELLO v1.01 \xDB\xDB");
    console.put_line("   " + repeat(kFullBlock, 34) + " ");
    console.put_line("");

    console.set_colors(6, 0);
    console.put_line(kCreditLine);
    console.put_line("");
    console.put_line("");

    console.set_colors(3, 0);
    // The title's 27 characters and 38 line cells give an inner width of 65, which the text rows
    // and the bottom edge must keep.
    console.put_line("   \xC9" "INTRODUCTION & INSTRUCTIONS" + repeat(kDoubleHorizontal, 38) + "\xBB");
    static constexpr std::string_view kIntroduction[] = {
        "   \xBA" "  TINTOMAGRAVELLO provides Ombrix SysOps with a way to view the  \xBA",
        "   \xBA" "  various ANSI color combinations available with the Ombrix Menu \xBA",
        "   \xBA" "  System.  This program contains three basic parts.  The first   \xBA",
        "   \xBA" "  part is a Menu of the ANSI colors options.  The second part is \xBA",
        "   \xBA" "  a Mini Color Guide which show the color combinations in a two  \xBA",
        "   \xBA" "  line format.  The third part is an a Sample three line menu    \xBA",
        "   \xBA" "  made to look like the Ombrix Menu Configuration File.  To use, \xBA",
        "   \xBA" "  simply select four starting colors from the first Menu.  Then, \xBA",
        "   \xBA" "  adjust the selections using the Mini Color Guide.  View the    \xBA",
        "   \xBA" "  sample menu and either return to the Mini Color Guide for      \xBA",
        "   \xBA" "  additional adjustment or record the ANSI code numbers for use  \xBA",
        "   \xBA" "  in the appropriate Ombrix Menu Configuration File.             \xBA",
    };
    for (std::string_view line : kIntroduction) console.put_line(line);
    console.put_line("   \xC8" + repeat(kDoubleHorizontal, 65) + "\xBC");
}

// Only Y and N lead on. Anything else, including an empty or longer key text, which is_key never
// matches, returns this same step so that the loop asks again.
ScreenId ask_disclaimer(console::Console& console, std::string& answer) {
    console.set_colors(4, 0);
    console.put_line("    This software carries no expressed or implied warranties or ");
    console.put_line("    guarantees.  Do you wish to continue at your own risk?  <Y/N?> ");
    answer = console.read_key();
    if (is_key(answer, 'Y')) return ScreenId::ColorMenu;
    if (is_key(answer, 'N')) return ScreenId::Closing;
    // The first time, the question stands under the title screen. After an unusable key the screen
    // is emptied, so the repeated question appears alone at the top.
    console.clear_screen();
    return ScreenId::Disclaimer;
}

// Neither clears the screen nor sets colors: the question follows the mini guide or the sample
// menu, and both leave color 7 on 0 behind. Unlike the disclaimer it takes every key but N as a
// yes.
ScreenId ask_another_menu(console::Console& console, std::string& answer) {
    console.put_line(" COLOR ANOTHER MENU <Y/N?> ");
    answer = console.read_key();
    return is_key(answer, 'N') ? ScreenId::Closing : ScreenId::ColorMenu;
}

// The last screen before the loop stops; its key is only a pause, and End follows whatever was
// pressed.
ScreenId show_closing(console::Console& console, std::string& answer) {
    console.clear_screen();
    console.set_colors(14, 0);
    console.put_line("");
    console.put_line(" MORVANDEL * QEX BBS");
    console.put_line("   The Official Support Board for QEX SOFTWARE");

    console.set_colors(6, 0);
    console.put_line("");
    console.put_line("   Questions??? Comments!!! Suggestions...");
    console.put_line("");
    // The constants are string views, which cannot be joined to a string with + in C++17 or C++20,
    // hence the conversions. The label is 13 characters long, and the 13 blanks on the next two
    // lines put them under the name.
    console.put_line("   Contact:  " + std::string(kContactName) + ", SysOp");
    console.put_line(repeat(' ', 13) + std::string(kStreetAddress));
    console.put_line(repeat(' ', 13) + std::string(kCityLine));
    console.put_line("   QEX BBS:  " + std::string(kTelephone));

    console.set_colors(15, 0);
    for (int i = 0; i < 3; ++i) console.put_line("");
    console.put_line(" Press <ENTER> to return to DOS... ");
    answer = console.read_key();
    return ScreenId::End;
}

}  // namespace

// Maps each step to its screen and passes on that screen's choice of the next one. Screens share
// state only through the references handed over here: answer is overwritten by each question or
// pause, while guide_key belongs to the mini guide.
ScreenId run_step(console::Console& console, GuideState& state, ScreenId step) {
    switch (step) {
        case ScreenId::Title:
            show_title(console);
            return ScreenId::Disclaimer;
        case ScreenId::Disclaimer:
            return ask_disclaimer(console, state.answer);
        case ScreenId::ColorMenu:
            return show_color_menu(console, state.selections);
        case ScreenId::IncorrectSelection:
            return show_incorrect_selection(console, state.answer);
        case ScreenId::MiniGuide:
            return show_mini_guide(console, state.selections, state.guide_key);
        case ScreenId::SampleMenu:
            return show_sample_menu(console, state.selections, state.answer);
        case ScreenId::AnotherMenu:
            return ask_another_menu(console, state.answer);
        case ScreenId::Closing:
            return show_closing(console, state.answer);
        // End has no screen and gives End again. With every step listed and no default, a compiler
        // that warns about unhandled enumerators can point out a newly added step.
        case ScreenId::End:
            break;
    }
    return ScreenId::End;
}

// The state lives outside the steps, so selections changed on the mini guide are still there for
// the sample menu and on the way back. A typical run goes Title, Disclaimer, ColorMenu, MiniGuide,
// SampleMenu, AnotherMenu, Closing, End.
void run_screen_flow(console::Console& console) {
    GuideState state;
    ScreenId step = ScreenId::Title;
    while (step != ScreenId::End) step = run_step(console, state, step);
    // The header declares this function [[noreturn]], so this call must not come back; main waits
    // for console::ProgramEnded around the whole flow.
    console.end_program();
}

}  // namespace guide
