// The texts of the program's screens as a person must read them, typed out once for every test
// that looks for them: a screen's wording changes here and in the program, and nowhere else.
// They are written from what the screens must say, not taken from the program's own strings,
// so that a slip in the program still shows.
//
// Each text is in code page 437, byte for byte as the program writes it; `seen` gives the
// UTF-8 a terminal emulator's row shows for it. Where a test needs a column, it counts it from
// these texts (for example the cursor after a prompt is at prompt.size() + 1).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "support/readable_bytes.h"

namespace testing_support {

namespace texts {

inline std::string times(char c, std::size_t n) { return std::string(n, c); }

// The box and shade characters of code page 437.
inline constexpr char kLightShade = '\xB1', kFullBlock = '\xDB';
inline constexpr char kDoubleHorizontal = '\xCD', kDoubleVertical = '\xBA';
inline constexpr char kTopLeft = '\xC9', kTopRight = '\xBB', kBottomLeft = '\xC8', kBottomRight = '\xBC';

// --- title, introduction and disclaimer ---
inline const std::string kQexSoftware = "   QEX SOFTWARE";
inline const std::string kTitleShadeLine = "   " + times(kLightShade, 34);
inline const std::string kTitleLine = "   \xB1\xB1 Ombrix TINTOMAGRAVELLO v1.01 \xDB\xDB";
inline const std::string kTitleBlockLine = "   " + times(kFullBlock, 34) + " ";
inline const std::string kIntroductionTop =
    std::string("   \xC9") + "INTRODUCTION & INSTRUCTIONS" + times(kDoubleHorizontal, 38) + "\xBB";
inline const std::string kIntroductionBottom = "   \xC8" + times(kDoubleHorizontal, 65) + "\xBC";
inline const std::string kDisclaimer1 = "    This software carries no expressed or implied warranties or ";
inline const std::string kDisclaimer2 = "    guarantees.  Do you wish to continue at your own risk?  <Y/N?> ";

// The introduction box between its left and right edges (without the ║ on either side).
inline const std::vector<std::string>& introduction_lines() {
    static const std::vector<std::string> lines = {
        "  TINTOMAGRAVELLO provides Ombrix SysOps with a way to view the  ",
        "  various ANSI color combinations available with the Ombrix Menu ",
        "  System.  This program contains three basic parts.  The first   ",
        "  part is a Menu of the ANSI colors options.  The second part is ",
        "  a Mini Color Guide which show the color combinations in a two  ",
        "  line format.  The third part is an a Sample three line menu    ",
        "  made to look like the Ombrix Menu Configuration File.  To use, ",
        "  simply select four starting colors from the first Menu.  Then, ",
        "  adjust the selections using the Mini Color Guide.  View the    ",
        "  sample menu and either return to the Mini Color Guide for      ",
        "  additional adjustment or record the ANSI code numbers for use  ",
        "  in the appropriate Ombrix Menu Configuration File.             ",
    };
    return lines;
}

// --- the color options menu ---
inline const std::string kMenuTitle = " MENU - ANSI COLOR SELECTION GUIDE";
inline const std::string kBackgroundBoxTop =
    std::string(" \xC9") + "BACKGROUND COLOR OPTIONS" + times(kDoubleHorizontal, 46) + "\xBB  ";
inline const std::string kForegroundBoxTop =
    std::string(" \xC9") + "FOREGROUND COLOR OPTIONS" + times(kDoubleHorizontal, 46) + "\xBB";
inline const std::string kBoxEmpty = " \xBA" + times(' ', 70) + "\xBA";
inline const std::string kBoxBottom = " \xC8" + times(kDoubleHorizontal, 70) + "\xBC";
inline const std::vector<std::string> kBackgroundColors = {
    " \xBA      0>Black         1>Blue          2>Green         3>Cyan          \xBA",
    " \xBA      4>Red           5>Magenta       6>Brown         7>White         \xBA",
};
inline const std::vector<std::string> kForegroundColors = {
    " \xBA      0>Black         1>Blue          2>Green         3>Cyan          \xBA",
    " \xBA      4>Red           5>Purple        6>Brown         7>White         \xBA",
    " \xBA      8>Gray          9>Bright Blue  10>Lime         11>Bright Cyan   \xBA",
    " \xBA     12>Orange       13>Pink         14>Yellow       15>Bright White  \xBA",
};
// The four prompts, in the order they are asked.
inline const std::array<std::string, 4> kPrompts = {
    " SELECT BORDER BACKGROUND COLOR BY NUMBER : ",
    " SELECT BORDER FOREGROUND COLOR BY NUMBER : ",
    " SELECT MENU BACKGROUND COLOR BY NUMBER   : ",
    " SELECT MENU FOREGROUND COLOR BY NUMBER   : ",
};
inline const std::string& kFirstPrompt = kPrompts[0];
// The column where typing starts after prompt `index` (0-3).
inline int typing_column(std::size_t index = 0) { return static_cast<int>(kPrompts[index].size()) + 1; }

// The answers of a number prompt to a line it cannot take.
inline const std::string kRedoFromStart = "Redo from start";
inline const std::string kOverflow = "Overflow";
inline const std::string kTypeMismatch = "Type mismatch";

// The pause after a selection above its limit.
inline const std::string kIncorrectSelection = " INCORRECT SELECTION...";
inline const std::string kStartAgain = " PRESS <ENTER> TO START AGAIN...";

// --- the mini color guide ---
inline const std::string kMiniGuideTitle = " MINI COLOR GUIDE";
inline const std::string kBorderSwatch = " Current Border Color Selections            ";
inline const std::string kMenuSwatch = " Current Menu Color Selections              ";
inline const std::array<std::string, 3> kGuideKeys = {
    " TO CHANGE  BORDER FOREGROUND PRESS <A>  BORDER BACKGROUND PRESS <B>",
    " TO CHANGE  MENU FOREGROUND PRESS <C>    MENU BACKGROUND PRESS <D>",
    " TO SEE SAMPLE MENU OF CURRENT SELECTIONS PRESS <S>     QUIT <Q> ",
};

// --- the sample menu ---
inline const std::string kSampleTitle = "     Ombrix Sample Menu" + times(' ', 54);
inline const std::array<std::string, 3> kSampleChoices = {
    " <B>..Bulletin Menu              <Q>..Questionaire Menu                ",
    " <D>..Door Menu                  <S>..SysOp Menu                       ",
    " <F>..File Menu                  <X>..Expert Toggle                    ",
};
inline const std::string kNumbersText = " THE ANSI NUMBERS FOR THIS MENU CONFIGURATION ARE: ";
inline const std::string kReturnQuestion = " RETURN TO MINI COLOR GUIDE <Y/N?> ";

inline const std::string kAnotherMenu = " COLOR ANOTHER MENU <Y/N?> ";

// --- the closing screen ---
inline const std::string kBoardName = " MORVANDEL * QEX BBS";
inline const std::string kSupportBoard = "   The Official Support Board for QEX SOFTWARE";
inline const std::string kQuestions = "   Questions??? Comments!!! Suggestions...";
// The contact line starts with this and ends with kSysOp; the board's line starts with kBoardPhone.
inline const std::string kContact = "   Contact:  ";
inline const std::string kSysOp = ", SysOp";
inline const std::string kBoardPhone = "   QEX BBS:  ";
inline const std::string kReturnToDos = " Press <ENTER> to return to DOS... ";

// --- the console's own texts ---
inline const std::string kBreak = "*Break*";
inline const std::string kHitAnyKey = "Hit any key to return to system";
inline const std::string kOutOfMemory = "Out of memory";

}  // namespace texts

// The texts without the blanks at their ends, for finding them in a row that a terminal shows.
inline std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The text without the blanks at its end, as a row's trimmed text shows it.
inline std::string right_trimmed(std::string_view text) {
    return std::string(text.substr(0, text.find_last_not_of(' ') + 1));
}

// The words of a text, without the blanks, shades and blocks at its ends: what a row shows of
// it wherever a terminal draws a full block as a blank in the block's color.
inline std::string_view words_of(std::string_view text) {
    constexpr std::string_view kEdges = " \xB0\xB1\xB2\xDB";
    const auto first = text.find_first_not_of(kEdges);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kEdges) - first + 1);
}

// Keeps the older spelling of the tests that read the introduction.
using texts::introduction_lines;

}  // namespace testing_support
