// The PC's 16 text colors as 24-bit colors, and the order the ANSI color numbers give them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace terminal {

// A color in 8 bits a channel.
struct Rgb {
    std::uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// In the PC's order: black, blue, green, cyan, red, magenta, brown, light gray, then the
// bright eight.
inline constexpr std::array<Rgb, 16> kPcPalette{{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

// The PC color order has red and blue swapped against ANSI's: the ANSI number (0-7) of each
// of the PC's dark colors, which is also the PC color of each ANSI number.
inline constexpr std::array<int, 8> kAnsiOrder = {0, 4, 2, 6, 1, 5, 3, 7};

// The PC color that an SGR color number (0-15, as a terminal's palette is numbered) names.
constexpr const Rgb& pc_color_of_sgr(std::size_t sgr) {
    return kPcPalette[static_cast<std::size_t>(kAnsiOrder[sgr % 8]) + (sgr & 8)];
}

}  // namespace terminal
