// What the screens and their flow share: the four selections and the steps of the loop. Kept
// apart so that the screens need not see the flow, nor the flow's header the screens.
#pragma once

#include "console/real_number.h"

namespace guide {

using console::Real;

// The four chosen colors, in the order they are asked for.
struct Selections {
    Real border_background = 0;
    Real border_foreground = 0;
    Real menu_background = 0;
    Real menu_foreground = 0;
};

enum class ScreenId { Title, Disclaimer, ColorMenu, IncorrectSelection, MiniGuide, SampleMenu, AnotherMenu, Closing, End };

}  // namespace guide
