// An in-memory screen as a failure message shows it: one line per row, its number and the code
// page's glyphs, the blanks at its end left off; the empty rows at the bottom left out. Meant
// for SCOPED_TRACE, so that any failing check on a screen shows it whole.
#pragma once

#include <algorithm>
#include <string>

#include "support/memory_device.h"
#include "support/readable_bytes.h"

namespace testing_support {

inline std::string screen_rows(const console::ScreenState& screen) {
    int last = screen.rows().value();
    while (last > 1 && row_trimmed(screen, last).empty()) --last;
    std::string out = "the screen:\n";
    for (int row = 1; row <= last; ++row) {
        const std::string number = std::to_string(row);
        out += std::string(3 - std::min<std::size_t>(3, number.size()), ' ') + number + "|" +
               seen(row_trimmed(screen, row)) + "\n";
    }
    return out;
}

}  // namespace testing_support
