// The steps of the color guide that show or change the selections. Each draws its screen,
// reads what it needs and says which step comes next.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "guide/flow_types.h"

namespace guide {

// The color options menu and its four prompts.
ScreenId show_color_menu(console::Console& console, Selections& selections);
// The pause after a selection above its limit.
ScreenId show_incorrect_selection(console::Console& console, std::string& answer);

// The mini color guide: the two swatch lines and the stepping keys.
ScreenId show_mini_guide(console::Console& console, Selections& selections, std::string& guide_key);
// What a key does to the selections on the mini color guide.
void apply_guide_key(Selections& selections, std::string_view key);

// The sample menu preview with the numbers for the configuration file.
ScreenId show_sample_menu(console::Console& console, const Selections& selections, std::string& answer);

// The box and shade characters of the screens, in code page 437.
constexpr char kLightShade = '\xB1';
constexpr char kFullBlock = '\xDB';
constexpr char kDoubleHorizontal = '\xCD';

inline std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// Keystroke texts are compared whole with one-character literals, in either case.
inline bool is_key(std::string_view text, char upper) {
    return text.size() == 1 && (text[0] == upper || text[0] == static_cast<char>(upper - 'A' + 'a'));
}

}  // namespace guide
