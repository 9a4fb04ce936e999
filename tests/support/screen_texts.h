// Texts of the program's screens, typed out once for the tests that check them.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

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

}  // namespace testing_support
