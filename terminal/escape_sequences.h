// Every escape sequence the renderer sends, each named where it is built. A sequence is
// written into a ByteSink, which either appends the bytes or only counts them: what a
// sequence costs is what writing it counts, so no size is ever worked out apart from the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/pc_palette.h"

namespace terminal {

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
    void add_number(int n);

    std::size_t size() const { return size_; }
    bool counting() const { return out_ == nullptr; }

private:
    std::string* out_ = nullptr;
    std::size_t size_ = 0;
};

// What a few bytes written by `write` (given a ByteSink&) cost.
template <class Write>
std::size_t size_of(Write write) {
    ByteSink count;
    write(count);
    return count.size();
}

inline constexpr std::string_view kCsi = "\x1b[";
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
void write_csi(ByteSink& out, int n, char final_byte);
inline std::size_t csi_size(int n) { return size_of([n](ByteSink& out) { write_csi(out, n, 'X'); }); }
// CSI row ; column H, each left out where it may be.
void write_cursor_position(ByteSink& out, int row, int column);
// CSI top ; bottom r.
void write_scroll_region(ByteSink& out, int top, int bottom);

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
};

// A color's SGR parameters ("33", "48;5;130", "38;2;170;85;0").
void write_color(ByteSink& out, bool foreground, int pc_color, ColorMode mode);
// The SGR that turns attribute `from` into `to` (which differ): from a reset ("0;" and every
// part), or only the parts that change.
void write_rendition(ByteSink& out, int from, int to, bool from_reset, ColorStyle style);

}  // namespace terminal
