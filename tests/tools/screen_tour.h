// A fixed walk through every screen of the program, typed at the real binary in a
// pseudo-terminal: the title, the disclaimer asked again, the color options menu with its four
// prompts answered, the mini color guide, the sample menu and the closing screen. The screen
// pictures are taken on it, and tests walk it to see what it sends on the way.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty_run.h"
#include "support/screen_texts.h"
#include "support/vterm_screen.h"

namespace screen_tour {

// A screen worth a picture: its file name (without ".svg") and a title for people.
struct Stop {
    std::string name;
    std::string title;
};

// One step: type `keys`, then wait until row `row` contains `text` (code page 437); where the step has a
// stop, that screen is then shown whole.
struct Step {
    std::string keys;
    int row;
    std::string text;
    Stop stop = {};
};

// The answers at the four prompts: blue (1) and bright white (15) for the border, red (4) and
// yellow (14) for the menu, so that the guide and the sample menu show colors on colors.
inline const std::vector<Step>& steps() {
    namespace texts = testing_support::texts;
    static const std::vector<Step> tour = {
        {"", 23, texts::kDisclaimer2, {"title", "Title screen"}},
        {"x", 2, texts::kDisclaimer2, {"disclaimer", "The disclaimer, asked again"}},
        {"y", 20, texts::kPrompts[0]},
        {"1\r", 21, texts::kPrompts[1]},
        {"15\r", 22, texts::kPrompts[2]},
        {"4\r", 23, texts::kPrompts[3]},
        {"14", 23, texts::kPrompts[3] + "14", {"menu", "Color options menu and its prompts"}},
        {"\r", 10, texts::kGuideKeys[2], {"mini-guide", "Mini color guide"}},
        {"s", 12, texts::kReturnQuestion, {"sample-menu", "Sample menu"}},
        {"n", 13, texts::kAnotherMenu},
        {"n", 14, texts::kReturnToDos, {"closing", "Closing screen"}},
    };
    return tour;
}

// The key that ends the program on the closing screen.
inline constexpr std::string_view kLastKey = "\r";

// Walks the tour from the program's start to its end, calling `at_stop` at every stop.
// Returns what went wrong, or an empty text when the program went through every step and
// ended with status 0.
inline std::string walk(testing_support::PtyRun& run,
                        const std::function<void(const Stop&, const testing_support::VtermScreen&)>& at_stop) {
    for (const Step& step : steps()) {
        if (!step.keys.empty()) run.send(step.keys);
        if (!run.wait_for_text(step.row, testing_support::seen(step.text))) {
            return "after typing \"" + testing_support::readable(step.keys) + "\", row " + std::to_string(step.row) +
                   " never showed \"" + testing_support::seen(step.text) + "\"; " + testing_support::screen_report(run);
        }
        if (!step.stop.name.empty() && at_stop) at_stop(step.stop, run.screen());
    }
    run.send(kLastKey);
    const auto status = run.wait_exit();
    if (!status) return "the program did not end after the closing screen";
    if (!status->exited || status->code != 0) return "the program " + testing_support::describe(*status);
    return {};
}

}  // namespace screen_tour
