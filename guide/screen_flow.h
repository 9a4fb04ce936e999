// The color guide's main loop: its steps, the state that lives for the whole run, and the
// screens that do not depend on the selections.
#pragma once

#include <string>

#include "console/console.h"
#include "guide/flow_types.h"

namespace guide {

// Everything the loop keeps from its first step to its last.
struct GuideState {
    Selections selections;
    std::string answer;     // the last key read at a question or a pause
    std::string guide_key;  // the last key read on the mini color guide
};

// Runs one step and says which comes next.
ScreenId run_step(console::Console& console, GuideState& state, ScreenId step);

// Runs the loop from the title screen to its end, then ends the program.
[[noreturn]] void run_screen_flow(console::Console& console);

}  // namespace guide
