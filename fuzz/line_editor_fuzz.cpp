// The line editor on a scripted device, fed random keystrokes line after line. Every line it
// returns fits the limit and is what the screen shows where the typing began, followed by
// blanks; the cursor is hidden again; the end of the keys ends the program.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "fuzz/fuzz_device.h"
#include "fuzz/fuzz_input.h"

namespace {

constexpr std::size_t kLongestText = 255;

// The text from (row, column) on, in reading order, as far as `length` cells reach.
std::string shown_from(const console::ScreenState& s, int row, int column, std::size_t length) {
    std::string text;
    while (text.size() < length && row <= s.window_bottom().value()) {
        text.push_back(static_cast<char>(s.at(console::Row{row}, console::Column{column}).code));
        if (++column > s.columns().value()) {
            column = 1;
            ++row;
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Input in(data, size);
    const fuzzing::DeviceSetup setup = fuzzing::device_setup(in);
    const std::size_t prompt_length = in.byte() % (setup.geometry.columns.value() + 1);
    fuzzing::ScriptedDevice device(setup);
    device.type(fuzzing::key_batches(in, setup.input_is_terminal));

    console::Console console(device);
    try {
        console.start_console();
        for (;;) {
            console.clear_screen();
            console.put_text(std::string(prompt_length, '>'));
            // Where the text begins: the cursor, or the next row when it stands past the edge.
            const console::ScreenState& s = console.screen();
            int row = s.cursor().row.value(), column = s.cursor().column.value();
            if (column > s.columns().value()) {
                column = 1;
                ++row;
            }
            const std::string text = console.edit_line();
            fuzzing::require(text.size() <= kLongestText, "a line holds at most 255 characters", std::to_string(text.size()));
            fuzzing::require(!console.screen().cursor_visible(), "the cursor is hidden once the line is taken");
            // Nothing scrolls: a full line from the first row never reaches the window's bottom.
            const std::size_t reach = text.size() + 2 * static_cast<std::size_t>(s.columns().value());
            const std::string shown = shown_from(console.screen(), row, column, reach);
            fuzzing::require(shown.compare(0, text.size(), text) == 0, "the screen shows the line that was returned",
                             "returned \"" + text + "\", shown \"" + shown.substr(0, text.size()) + "\"");
            fuzzing::require(shown.find_first_not_of(' ', text.size()) == std::string::npos,
                             "only blanks follow the line on the screen", shown.substr(text.size()));
        }
    } catch (const console::ProgramEnded&) {
    }
    fuzzing::require(device.finished, "the end hands the terminal back");
    return 0;
}
