// Every escape sequence the renderer sends, each named where it is built. A sequence is
// written into a ByteSink, which appends the bytes or only counts them. What a sequence costs
// is what writing it counts, so no size is ever worked out apart from the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/pc_palette.h"

namespace terminal {

// The decimal digits of a count, a place or a color number (never negative), into `digits`
// from its end; returns how many.
constexpr std::size_t decimal_digits(int n, char (&digits)[12]) {
    std::size_t count = 0;
    auto value = static_cast<unsigned>(n);
    do {
        digits[sizeof digits - ++count] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return count;
}

// Where bytes go: appended to a string, or, with none, only counted.
class ByteSink {
public:
    ByteSink() = default;  // counts only
    explicit ByteSink(std::string& out) : out_(&out) {}

    void add(char byte) {
        ++size_;
        if (out_ != nullptr) *out_ += byte;
    }
    void add(std::string_view bytes) {
        size_ += bytes.size();
        if (out_ != nullptr) out_->append(bytes);
    }
    void add(std::size_t count, char byte) {
        size_ += count;
        if (out_ != nullptr) out_->append(count, byte);
    }
    // Decimal digits of a count, a place or a color number (never negative).
    void add_number(int n) {
        char digits[12];
        const std::size_t count = decimal_digits(n, digits);
        add(std::string_view(digits + sizeof digits - count, count));
    }

    std::size_t size() const { return size_; }

private:
    std::string* out_ = nullptr;
    std::size_t size_ = 0;
};

// What the bytes written by `write` (given a counting ByteSink) cost.
template <class Write>
std::size_t size_of(Write write) {
    ByteSink count;
    write(count);
    return count.size();
}

inline constexpr std::string_view kCsi = "\x1b[";
inline constexpr std::string_view kResetAttributes = "\x1b[0m";  // SGR 0
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
inline constexpr std::string_view kBeginSynchronized = "\x1b[?2026h";
inline constexpr std::string_view kEndSynchronized = "\x1b[?2026l";
inline constexpr std::string_view kEraseDisplay = "\x1b[2J";
inline constexpr std::string_view kEraseToLineEnd = "\x1b[K";
inline constexpr std::string_view kResetScrollRegion = "\x1b[r";  // also homes the cursor
inline constexpr std::string_view kCursorHome = "\x1b[H";
// A block is the nearest a terminal comes to the PC's lower half block.
inline constexpr std::string_view kUnderlineCursor = "\x1b[3 q";  // blinking underline
inline constexpr std::string_view kBlockCursor = "\x1b[1 q";      // blinking block
// The Linux console's own shapes (CSI ? n c): it ignores DECSCUSR, and has the lower half.
inline constexpr std::string_view kConsoleUnderlineCursor = "\x1b[?2c";
inline constexpr std::string_view kConsoleHalfBlockCursor = "\x1b[?4c";
inline constexpr std::string_view kConsoleDefaultCursor = "\x1b[?0c";
// One row up, a byte shorter than CSI A. At the top margin it would scroll, but no scroll
// region is left set while cells are drawn, so a cursor that goes up is never on it.
inline constexpr std::string_view kReverseIndex = "\x1bM";
inline constexpr char kCarriageReturn = '\r';
inline constexpr char kLineFeed = '\n';
inline constexpr char kBackspace = '\b';  // one column left; never used past a pending wrap
inline constexpr char kBell = '\a';

// The final bytes of the sequences that take a count, CSI n <final>.
inline constexpr char kEraseCharacters = 'X';  // n cells from the cursor, which stays
inline constexpr char kCursorUp = 'A';
inline constexpr char kCursorDown = 'B';
inline constexpr char kCursorForward = 'C';
inline constexpr char kCursorBack = 'D';
inline constexpr char kRepeat = 'b';  // the glyph just written, n more times

// CSI n <final>, the count left out when it is 1.
template <class Out>
constexpr void write_csi(Out& out, int n, char final_byte) {
    out.add(kCsi);
    if (n != 1) out.add_number(n);
    out.add(final_byte);
}
inline std::size_t csi_size(int n) { return size_of([n](auto& out) { write_csi(out, n, 'X'); }); }
// CSI row ; column H, each left out where it may be.
template <class Out>
constexpr void write_cursor_position(Out& out, int row, int column) {
    out.add(kCsi);
    if (row != 1 || column != 1) out.add_number(row);
    if (column != 1) {
        out.add(';');
        out.add_number(column);
    }
    out.add('H');
}

enum class ColorMode : std::uint8_t {
    Ansi16,     // SGR 30-37, 90-97, 40-47
    Palette256, // the fixed 6x6x6 cube and gray ramp, which no theme changes
    TrueColor,  // 24-bit SGR with the PC palette
};

// The SGR state the renderer keeps: the PC's attribute but with a background of all 16
// colors (that of a full block drawn as a blank): foreground bits 0-3, background bits 4-7,
// blink bit 8.
inline constexpr int kDrawnBackground = 0xF0;
inline constexpr int kDrawnBlink = 0x100;
inline int foreground_of(int attribute) { return attribute & 0x0F; }
inline int background_of(int attribute) { return (attribute & kDrawnBackground) >> 4; }
inline bool blinks(int attribute) { return (attribute & kDrawnBlink) != 0; }

// How the colors go into SGR sequences: in which mode, and whether a foreground and a
// background given as 24-bit colors go in two sequences (for a terminal that loses the
// background when one sequence holds both).
struct ColorStyle {
    ColorMode mode = ColorMode::Ansi16;
    bool apart = false;
    // In 16 colors, a bright foreground goes as bold (SGR 1) with its dark color.
    bool bright_by_bold = false;
};

// The PC palette in the 256-color palette, taken only from entries 16-255: entries 0-15 are
// the terminal's theme and may be anything. The cube's levels are 0, 95, 135, 175, 215, 255;
// the gray ramp runs 8, 18, ..., 238. 0xAA lies 5 from 175 and 0x55 10 from 95, so the dark
// colors use level 3 and the bright ones level 1 for their 0x55 parts; brown 0xAA5500 is
// (175, 95, 0). The two grays fit the ramp better than the cube: 0xAAAAAA is 2 from ramp 168
// (248), 0x555555 is 3 from ramp 88 (240).
inline constexpr std::array<int, 16> kPalette256 = {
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

// CSI top ; bottom r.
template <class Out>
void write_scroll_region(Out& out, int top, int bottom) {
    out.add(kCsi);
    out.add_number(top);
    out.add(';');
    out.add_number(bottom);
    out.add('r');
}

// A color's SGR parameters ("33", "48;5;130", "38;2;170;85;0"). A bright foreground that goes
// as bold gets its dark color's here, and the bold from write_rendition.
template <class Out>
void write_color(Out& out, bool foreground, int pc_color, ColorStyle style) {
    const auto color = static_cast<std::size_t>(pc_color);
    switch (style.mode) {
    case ColorMode::Ansi16: {
        const bool bright = (pc_color & 8) != 0 && !(foreground && style.bright_by_bold);
        out.add_number((foreground ? 30 : 40) + (bright ? 60 : 0) + kAnsiOrder[color & 7]);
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

// The foreground's part of an SGR from `from` to `to` (which differ there), after `parts`
// parts: the bold that a bright color goes as (SGR 1 on, SGR 22 off) where that changes, and
// the color where it changes. Returns the parts that follow.
template <class Out>
int write_foreground_change(Out& out, int from, int to, ColorStyle style, int parts) {
    const int from_color = foreground_of(from), to_color = foreground_of(to);
    const auto part = [&](std::string_view text) {
        if (parts++ > 0) out.add(';');
        out.add(text);
    };
    if (!style.bright_by_bold) {
        if (parts++ > 0) out.add(';');
        write_color(out, true, to_color, style);
        return parts;
    }
    if ((from_color >= 8) != (to_color >= 8)) part(to_color >= 8 ? "1" : "22");
    if ((from_color & 7) != (to_color & 7)) {
        if (parts++ > 0) out.add(';');
        write_color(out, true, to_color, style);
    }
    return parts;
}

// The SGR that turns attribute `from` into `to` (which differ): from a reset ("0;" and every
// part), or only the parts that change.
template <class Out>
void write_rendition(Out& out, int from, int to, bool from_reset, ColorStyle style) {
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
        if (style.bright_by_bold && foreground_of(to) >= 8) out.add("1;");
        write_color(out, true, foreground_of(to), style);
        between_colors();
        write_color(out, false, background_of(to), style);
        if (blinks(to)) out.add(";5");
        out.add('m');
        return;
    }
    int parts = 0;
    if (foreground_of(from) != foreground_of(to)) parts = write_foreground_change(out, from, to, style, parts);
    if (background_of(from) != background_of(to)) {
        if (parts++ > 0) between_colors();
        write_color(out, false, background_of(to), style);
    }
    if (blinks(from) != blinks(to)) {
        if (parts > 0) out.add(';');
        out.add(blinks(to) ? "5" : "25");
    }
    out.add('m');
}

}  // namespace terminal
