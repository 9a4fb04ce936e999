// The bytes of the escape sequences the renderer sends.
#include "terminal/escape_sequences.h"

#include <array>

namespace terminal {

namespace {

// The PC palette in the 256-color palette, taken only from entries 16-255: entries 0-15 are
// the terminal's theme and may be anything. The cube's levels are 0, 95, 135, 175, 215, 255;
// the gray ramp runs 8, 18, ..., 238. 0xAA lies 5 from 175 and 0x55 10 from 95, so the dark
// colors use level 3 and the bright ones level 1 for their 0x55 parts; brown 0xAA5500 is
// (175, 95, 0). The two grays fit the ramp better than the cube: 0xAAAAAA is 2 from ramp 168
// (248), 0x555555 is 3 from ramp 88 (240).
constexpr std::array<int, 16> kPalette256 = {
    16,   // black          (0, 0, 0)
    19,   // blue           (0, 0, 175)
    34,   // green          (0, 175, 0)
    37,   // cyan           (0, 175, 175)
    124,  // red            (175, 0, 0)
    127,  // magenta        (175, 0, 175)
    130,  // brown          (175, 95, 0)
    248,  // light gray     gray 168
    240,  // dark gray      gray 88
    63,   // light blue     (95, 95, 255)
    83,   // light green    (95, 255, 95)
    87,   // light cyan     (95, 255, 255)
    203,  // light red      (255, 95, 95)
    207,  // light magenta  (255, 95, 255)
    227,  // yellow         (255, 255, 95)
    231,  // white          (255, 255, 255)
};

}  // namespace

void ByteSink::add_number(int n) {
    char digits[12];
    std::size_t count = 0;
    auto value = static_cast<unsigned>(n);
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    size_ += count;
    if (out_ == nullptr) return;
    while (count > 0) *out_ += digits[--count];
}

void write_csi(ByteSink& out, int n, char final_byte) {
    out.add(kCsi);
    if (n != 1) out.add_number(n);
    out.add(final_byte);
}

void write_cursor_position(ByteSink& out, int row, int column) {
    out.add(kCsi);
    if (row != 1 || column != 1) out.add_number(row);
    if (column != 1) {
        out.add(';');
        out.add_number(column);
    }
    out.add('H');
}

void write_scroll_region(ByteSink& out, int top, int bottom) {
    out.add(kCsi);
    out.add_number(top);
    out.add(';');
    out.add_number(bottom);
    out.add('r');
}

void write_color(ByteSink& out, bool foreground, int pc_color, ColorMode mode) {
    const auto color = static_cast<std::size_t>(pc_color);
    switch (mode) {
    case ColorMode::Ansi16: {
        const int bright = (pc_color & 8) != 0 ? 60 : 0;
        out.add_number((foreground ? 30 : 40) + bright + kAnsiOrder[color & 7]);
        return;
    }
    case ColorMode::Palette256:
        out.add(foreground ? "38;5;" : "48;5;");
        out.add_number(kPalette256[color]);
        return;
    case ColorMode::TrueColor: {
        const Rgb& rgb = kPcPalette[color];
        out.add(foreground ? "38;2;" : "48;2;");
        out.add_number(rgb.red);
        out.add(';');
        out.add_number(rgb.green);
        out.add(';');
        out.add_number(rgb.blue);
        return;
    }
    }
}

void write_rendition(ByteSink& out, int from, int to, bool from_reset, ColorStyle style) {
    // Between a foreground and a background: one more parameter, or a second sequence.
    const auto between_colors = [&] {
        if (style.mode == ColorMode::TrueColor && style.apart) {
            out.add('m');
            out.add(kCsi);
        } else {
            out.add(';');
        }
    };
    out.add(kCsi);
    if (from_reset) {
        out.add("0;");
        write_color(out, true, foreground_of(to), style.mode);
        between_colors();
        write_color(out, false, background_of(to), style.mode);
        if (blinks(to)) out.add(";5");
        out.add('m');
        return;
    }
    bool first = true;
    if (foreground_of(from) != foreground_of(to)) {
        write_color(out, true, foreground_of(to), style.mode);
        first = false;
    }
    if (background_of(from) != background_of(to)) {
        if (!first) between_colors();
        write_color(out, false, background_of(to), style.mode);
        first = false;
    }
    if (blinks(from) != blinks(to)) {
        if (!first) out.add(';');
        out.add(blinks(to) ? "5" : "25");
    }
    out.add('m');
}

}  // namespace terminal
