// The console's screen as the cells of a Windows console's screen buffer
// (WriteConsoleOutputW), and the PC's colors as that console's palette. Pure: no Windows
// header, so that it is tested on any system.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "console/screen.h"
#include "terminal/renderer.h"

namespace terminal::windows {

// A CHAR_INFO: the character in UTF-16 and the console's attribute word.
struct ConsoleCell {
    char16_t character = u' ';
    std::uint16_t attributes = 0x07;
    friend bool operator==(const ConsoleCell&, const ConsoleCell&) = default;
};

// The console's attribute of a PC attribute. The console's 16 colors are numbered as the PC's
// (blue 1, green 2, red 4, bright 8), foreground in bits 0-3 and background in bits 4-7; the
// PC's blink bit is no color there and is left out (blinking is drawn by the program).
constexpr std::uint16_t console_attribute(std::uint8_t pc_attribute) {
    return static_cast<std::uint16_t>(console::attribute_foreground(pc_attribute) |
                                      (console::attribute_background(pc_attribute) << 4));
}

// The cells of a console window of `columns` by `rows`: the screen at its top left, and black
// blanks where the screen does not reach, as the terminal renderer blacks out the area beyond
// the screen. What does not fit in the window is left out.
void cells_of_screen(const console::ScreenState& screen, int rows, int columns, std::vector<ConsoleCell>& cells);

// The renderer's options for a console that carries out escape sequences (Windows 10's console,
// Windows Terminal): UTF-8, and the PC's colors as 24-bit colors, whatever the console's own
// theme. Nothing says that it knows synchronized output, so that is left out; blinking is
// drawn by the program.
RendererOptions escape_sequence_options();

// The PC's 16 colors as the console's color table holds them (COLORREF: 0x00BBGGRR).
std::array<std::uint32_t, 16> pc_color_table();

}  // namespace terminal::windows
