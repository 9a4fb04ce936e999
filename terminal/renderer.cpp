// The renderer: the shadow of what the terminal shows, the choice of the cheapest bytes that
// bring it up to the console's screen, and every escape sequence the program sends.
#include "terminal/renderer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

namespace terminal {

namespace {

constexpr std::string_view kCsi = "\x1b[";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kBeginSynchronized = "\x1b[?2026h";
constexpr std::string_view kEndSynchronized = "\x1b[?2026l";
constexpr std::string_view kBeginSynchronizedHidden = "\x1b[?2026h\x1b[?25l";  // the two, as one frame opens
static_assert(kBeginSynchronizedHidden.substr(0, kBeginSynchronized.size()) == kBeginSynchronized &&
              kBeginSynchronizedHidden.substr(kBeginSynchronized.size()) == kHideCursor);
constexpr std::string_view kEraseDisplay = "\x1b[2J";
constexpr std::string_view kEraseToLineEnd = "\x1b[K";
// The final bytes of the sequences that take a count, CSI n <final>.
constexpr char kEraseCharacters = 'X';  // n cells from the cursor, which stays
constexpr char kCursorUp = 'A';
constexpr char kCursorDown = 'B';
constexpr char kCursorForward = 'C';
constexpr char kCursorBack = 'D';
constexpr char kCursorPosition = 'H';  // CSI row ; column H
constexpr char kRepeat = 'b';          // the glyph just written, n more times
constexpr char kSetScrollRegion = 'r';  // CSI top ; bottom r
constexpr std::string_view kResetScrollRegion = "\x1b[r";  // also homes the cursor
// A block is the nearest a terminal comes to the PC's lower half block.
constexpr std::string_view kUnderlineCursor = "\x1b[3 q";  // blinking underline
constexpr std::string_view kBlockCursor = "\x1b[1 q";      // blinking block
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kBackspace = '\b';  // one column left; never used past a pending wrap
// One row up, a byte shorter than CSI A. At the top margin it would scroll, but no scroll
// region is left set while cells are drawn, so a cursor that goes up is never on it.
constexpr std::string_view kReverseIndex = "\x1bM";
constexpr char kBell = '\a';

// Frames that erase the screen are bracketed as synchronized output, so that the terminal
// never shows the blank screen between; so is any frame longer than this, which may reach the
// terminal in more than one read (a segment of a network link holds about 1.4 KiB). The
// brackets cost 16 bytes.
constexpr std::size_t kLargestUnbracketedFrame = 1024;
// A short frame that only types at the cursor goes out without hiding the cursor: the
// terminal takes it in one read and the cursor is seen where typing would leave it.
constexpr std::size_t kLargestBareFrame = 64;
// The longest run of unchanged cells that is ever rewritten instead of jumped over.
constexpr int kLongestRewrite = 6;
// Runs of blanks at least this long are worth erasing instead of writing.
constexpr int kShortestErase = 4;
// What the jump past an erased run usually costs, charged to erasing.
constexpr std::size_t kTypicalMove = 4;

// The PC color order has red and blue swapped against ANSI's.
constexpr std::array<int, 8> kAnsiOrder = {0, 4, 2, 6, 1, 5, 3, 7};

struct Rgb {
    int r, g, b;
};

constexpr std::array<Rgb, 16> kPcPalette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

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

bool is_blank(std::uint8_t code) { return code == 0 || code == ' '; }

// The code of the full block, which fills its cell with the foreground.
constexpr std::uint8_t kFullBlock = 219;

// What the terminal is made to show for a cell: a glyph and a pen. The pen's attribute is
// the PC's, but with a background of all 16 colors: foreground in bits 0-3, background in
// bits 4-7, blink in bit 8. A steady full block may go as a blank in its foreground color,
// which fills the cell as the block does, also where the terminal's font leaves a seam
// between the blocks of a bar, and that background can be a bright color.
constexpr int kDrawnBackground = 0xF0;
constexpr int kDrawnBlink = 0x100;

// The blink bit moves up one place, with no branch: every cell drawn goes through this.
int drawn_attribute(std::uint8_t attribute) {
    return (attribute & 0x7F) | ((attribute & 0x80) << 1);
}

struct Drawn {
    std::uint8_t code;
    int attribute;
};

inline Drawn drawn(Cell cell, bool blocks_as_blanks) {
    // The code first: it is seldom the block, so the one test nearly always settles it.
    if (cell.code == kFullBlock && blocks_as_blanks && !attribute_blinks(cell.attribute)) [[unlikely]] {
        const int color = attribute_foreground(cell.attribute);
        return {' ', (color << 4) | color};
    }
    return {cell.code, drawn_attribute(cell.attribute)};
}

// A console cell that the terminal shows as a blank with this pen: for a bright background,
// the steady full block that is drawn so.
Cell cell_of_blank(int attribute) {
    const int background = (attribute & kDrawnBackground) >> 4;
    if (background >= 8) return Cell{kFullBlock, static_cast<std::uint8_t>(background)};
    return Cell{' ', static_cast<std::uint8_t>((attribute & 0x7F) | ((attribute & kDrawnBlink) != 0 ? 0x80 : 0))};
}

// Two cells are the same: compared as their two bytes at once, not member by member.
inline bool same(Cell a, Cell b) { return std::bit_cast<std::uint16_t>(a) == std::bit_cast<std::uint16_t>(b); }

// Two cells look alike on the terminal: a blank shows no foreground, so only its background
// and blink count.
// The same where a full block drawn as a blank is one of the two: out of the way of the
// usual comparison, which every changed cell goes through.
[[gnu::noinline]] bool drawn_look_same(Cell shown, Cell wanted) {
    const Drawn a = drawn(shown, true);
    const Drawn b = drawn(wanted, true);
    if (a.code == b.code && a.attribute == b.attribute) return true;
    return is_blank(a.code) && is_blank(b.code) && (a.attribute & ~0x0F) == (b.attribute & ~0x0F);
}

inline bool looks_same(Cell shown, Cell wanted, bool blocks_as_blanks) {
    if (same(shown, wanted)) return true;
    if ((shown.code == kFullBlock || wanted.code == kFullBlock) && blocks_as_blanks) [[unlikely]] {
        return drawn_look_same(shown, wanted);
    }
    return is_blank(shown.code) && is_blank(wanted.code) && (shown.attribute & 0xF0) == (wanted.attribute & 0xF0);
}

// The decimal digits of a count or a color number (never negative).
constexpr std::size_t digits(int n) {
    // Rows, columns, counts and color numbers are nearly always below 1000: compared, not divided.
    if (n < 1000) return 1 + static_cast<std::size_t>(n >= 10) + static_cast<std::size_t>(n >= 100);
    std::size_t d = 4;
    for (n /= 10000; n > 0; n /= 10) ++d;
    return d;
}

// A short escape sequence built on the stack, to go into the frame's bytes in one append.
class Sequence {
public:
    Sequence& operator+=(char c) {
        bytes_[size_++] = c;
        return *this;
    }
    Sequence& operator+=(std::string_view text) {
        append(text.data(), text.size());
        return *this;
    }
    void append(const char* text, std::size_t size) {
        std::memcpy(bytes_.data() + size_, text, size);
        size_ += size;
    }
    std::string_view view() const { return {bytes_.data(), size_}; }

private:
    std::array<char, 64> bytes_;  // the longest, a 24-bit SGR from a reset, is 40
    std::size_t size_ = 0;
};

template <class Out>
void append_number(Out& out, int n) {
    char digits[12];
    char* const end = digits + sizeof digits;
    char* at = end;
    auto value = static_cast<unsigned>(n);
    do {
        *--at = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    out.append(at, static_cast<std::size_t>(end - at));
}

// ---------------------------------------------------------------------------------------------
// Colors. Every sequence is costed by arithmetic before it is built, so that alternatives are
// weighed without building their bytes.

// Of a drawn attribute.
int foreground_of(int attribute) { return attribute & 0x0F; }
int background_of(int attribute) { return (attribute & kDrawnBackground) >> 4; }
bool blinks(int attribute) { return (attribute & kDrawnBlink) != 0; }

template <class Out>
void append_color(Out& out, bool foreground, int pc_color, ColorMode mode) {
    switch (mode) {
    case ColorMode::Ansi16:
        if (foreground) {
            append_number(out, ((pc_color & 8) != 0 ? 90 : 30) + kAnsiOrder[static_cast<std::size_t>(pc_color & 7)]);
        } else {
            append_number(out, ((pc_color & 8) != 0 ? 100 : 40) + kAnsiOrder[static_cast<std::size_t>(pc_color & 7)]);
        }
        return;
    case ColorMode::Palette256:
        out += foreground ? "38;5;" : "48;5;";
        append_number(out, kPalette256[static_cast<std::size_t>(pc_color)]);
        return;
    case ColorMode::TrueColor: {
        const Rgb& rgb = kPcPalette[static_cast<std::size_t>(pc_color)];
        out += foreground ? "38;2;" : "48;2;";
        append_number(out, rgb.r);
        out += ';';
        append_number(out, rgb.g);
        out += ';';
        append_number(out, rgb.b);
        return;
    }
    }
}

// The SGR that turns attribute `from` (-1: unknown) into `to`: the changed parts alone when
// that is no longer than starting over from a reset. `from` and `to` differ.
struct Rendition {
    bool from_reset;
    std::size_t size;
};

// How the colors go into SGR sequences: in which mode, and whether a foreground and a
// background given as 24-bit colors go in two sequences (for a terminal that loses the
// background when one sequence holds both).
struct ColorStyle {
    ColorMode mode;
    bool apart;
    const std::array<ColorParameters, 32>* parameters;  // of every color, in the mode

    const ColorParameters& of(bool foreground, int pc_color) const {
        return (*parameters)[static_cast<std::size_t>((foreground ? 0 : 16) + pc_color)];
    }
    std::size_t size_of(bool foreground, int pc_color) const { return of(foreground, pc_color).size; }
    void append(Sequence& out, bool foreground, int pc_color) const {
        const ColorParameters& color = of(foreground, pc_color);
        out.append(color.text, color.size);
    }

    bool splits() const { return mode == ColorMode::TrueColor && apart; }
    // What going apart costs where both colors are in one SGR: "m" CSI in place of ";".
    std::size_t apart_cost() const { return splits() ? 2 : 0; }
};

Rendition choose_rendition(int from, int to, ColorStyle style) {
    const std::size_t full = 2 + 2 + style.size_of(true, foreground_of(to)) + 1 + style.size_of(false, background_of(to)) +
                             (blinks(to) ? 2 : 0) + 1 + style.apart_cost();
    if (from < 0) return {true, full};
    std::size_t changes = 2 + 1;
    int parts = 0;
    if (foreground_of(from) != foreground_of(to)) {
        changes += style.size_of(true, foreground_of(to));
        ++parts;
    }
    if (background_of(from) != background_of(to)) {
        changes += style.size_of(false, background_of(to));
        if (parts > 0) changes += style.apart_cost();
        ++parts;
    }
    if (blinks(from) != blinks(to)) {
        changes += blinks(to) ? 1 : 2;
        ++parts;
    }
    if (parts > 1) changes += static_cast<std::size_t>(parts - 1);
    return changes <= full ? Rendition{false, changes} : Rendition{true, full};
}

void append_rendition(FrameBytes& frame, int from, int to, bool from_reset, ColorStyle style) {
    // Between a foreground and a background: one more parameter, or a second sequence.
    auto between_colors = [&](Sequence& out) {
        if (style.splits()) {
            out += 'm';
            out += kCsi;
        } else {
            out += ';';
        }
    };
    Sequence out;
    out += kCsi;
    if (from_reset) {
        out += "0;";
        style.append(out, true, foreground_of(to));
        between_colors(out);
        style.append(out, false, background_of(to));
        if (blinks(to)) out += ";5";
    } else {
        bool first = true;
        auto separate = [&] {
            if (!first) out += ';';
            first = false;
        };
        if (foreground_of(from) != foreground_of(to)) {
            separate();
            style.append(out, true, foreground_of(to));
        }
        if (background_of(from) != background_of(to)) {
            if (first) {
                first = false;
            } else {
                between_colors(out);
            }
            style.append(out, false, background_of(to));
        }
        if (blinks(from) != blinks(to)) {
            separate();
            out += blinks(to) ? "5" : "25";
        }
    }
    out += 'm';
    frame += out.view();
}

// ---------------------------------------------------------------------------------------------
// Cursor moves.

// CSI n <final>, the count left out when it is 1. Counts are rows and columns (at most 255)
// nearly always: those are looked up.
constexpr std::size_t csi_size_of(int n) { return 3 + (n != 1 ? digits(n) : 0); }
constexpr auto kCsiSizes = [] {
    std::array<std::uint8_t, 256> sizes{};
    for (int n = 0; n < 256; ++n) sizes[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(csi_size_of(n));
    return sizes;
}();
std::size_t csi_size(int n) {
    if (static_cast<unsigned>(n) < kCsiSizes.size()) return kCsiSizes[static_cast<std::size_t>(n)];
    return csi_size_of(n);
}
// A run of one-byte glyphs goes as its first and REP (CSI n b for the n after it) only where
// that is shorter: from six alike on. The stretches rely on it.
constexpr int kShortestRepeatedRun = 6;
static_assert(csi_size_of(kShortestRepeatedRun - 1) < kShortestRepeatedRun - 1 &&
              csi_size_of(kShortestRepeatedRun - 2) >= kShortestRepeatedRun - 2);

void append_csi(FrameBytes& frame, int n, char final_byte) {
    Sequence out;
    out += kCsi;
    if (n != 1) append_number(out, n);
    out += final_byte;
    frame += out.view();
}

std::size_t cursor_position_size(int row, int column) {
    return 3 + ((row != 1 || column != 1) ? digits(row) : 0) + (column != 1 ? 1 + digits(column) : 0);
}

void append_cursor_position(FrameBytes& frame, int row, int column) {
    Sequence out;
    out += kCsi;
    if (row != 1 || column != 1) append_number(out, row);
    if (column != 1) {
        out += ';';
        append_number(out, column);
    }
    out += kCursorPosition;
    frame += out.view();
}

std::string set_scroll_region(int top, int bottom) {
    std::string out(kCsi);
    append_number(out, top);
    out += ';';
    append_number(out, bottom);
    out += kSetScrollRegion;
    return out;
}

// One leg of a relative move: along a row or along a column.
struct Leg {
    enum class Kind : std::uint8_t { None, Repeat, Csi, ReverseIndex };
    Kind kind = Kind::None;
    char byte = 0;  // the repeated byte, or the final byte of the CSI sequence
    int count = 0;
    std::size_t size = 0;
};

// `down` rows (up when negative). Line feeds only where the cursor is to land in column 1, so
// that a terminal which adds a carriage return to every line feed ends up in the same place.
inline Leg vertical_leg(int down, bool line_feeds_allowed) {
    if (down > 0) {
        const std::size_t by_csi = csi_size(down);
        if (line_feeds_allowed && static_cast<std::size_t>(down) <= by_csi) {
            return {Leg::Kind::Repeat, kLineFeed, down, static_cast<std::size_t>(down)};
        }
        return {Leg::Kind::Csi, kCursorDown, down, by_csi};
    }
    if (down == -1) return {Leg::Kind::ReverseIndex, 0, 1, kReverseIndex.size()};
    if (down < 0) return {Leg::Kind::Csi, kCursorUp, -down, csi_size(-down)};
    return {};
}

// `right` columns (left when negative).
inline Leg horizontal_leg(int right) {
    if (right > 0) return {Leg::Kind::Csi, kCursorForward, right, csi_size(right)};
    if (right < 0) {
        const std::size_t by_csi = csi_size(-right);
        if (static_cast<std::size_t>(-right) < by_csi) {
            return {Leg::Kind::Repeat, kBackspace, -right, static_cast<std::size_t>(-right)};
        }
        return {Leg::Kind::Csi, kCursorBack, -right, by_csi};
    }
    return {};
}

void append_leg(FrameBytes& out, const Leg& leg) {
    switch (leg.kind) {
    case Leg::Kind::None:
        return;
    case Leg::Kind::Repeat:
        out.append(static_cast<std::size_t>(leg.count), leg.byte);
        return;
    case Leg::Kind::Csi:
        append_csi(out, leg.count, leg.byte);
        return;
    case Leg::Kind::ReverseIndex:
        out += kReverseIndex;
        return;
    }
}

// The cheapest way from the pen to a cell: an absolute position, a relative move, or a
// carriage return and a relative move from the row's first column. The first of these that
// is cheapest wins.
struct Move {
    enum class Kind : std::uint8_t { Stay, Position, Relative, FromFirstColumn };
    Kind kind = Kind::Stay;
    Leg vertical, horizontal;
    std::size_t size = 0;
};

// No absolute position is shorter than "CSI H".
constexpr std::size_t kShortestPosition = 3;

Move choose_move(const Pen& pen, int row, int column) {
    if (pen.at(row, column)) return {};
    if (pen.row == 0) return {Move::Kind::Position, {}, {}, cursor_position_size(row, column)};
    // The relative moves first: mostly a byte or two, and then shorter than any position.
    Move best{Move::Kind::Stay, {}, {}, 0};
    if (!pen.wrap_pending && pen.column > 0) {
        const Leg vertical = vertical_leg(row - pen.row, pen.column == 1 && column == 1);
        const Leg horizontal = horizontal_leg(column - pen.column);
        best = {Move::Kind::Relative, vertical, horizontal, vertical.size + horizontal.size};
    }
    const Leg vertical = vertical_leg(row - pen.row, true);
    const Leg horizontal = horizontal_leg(column - 1);
    const std::size_t size = 1 + vertical.size + horizontal.size;
    if (best.kind == Move::Kind::Stay || size < best.size) best = {Move::Kind::FromFirstColumn, vertical, horizontal, size};
    if (best.size < kShortestPosition) return best;
    const std::size_t position = cursor_position_size(row, column);
    // Ties go to the position, then to the move along the row.
    if (position <= best.size) return {Move::Kind::Position, {}, {}, position};
    return best;
}

// The size of the move choose_move picks, by arithmetic alone: for weighing ways, where the
// legs themselves are not needed.
std::size_t vertical_size(int down, bool line_feeds_allowed) {
    if (down > 0) {
        const std::size_t by_csi = csi_size(down);
        return line_feeds_allowed && static_cast<std::size_t>(down) <= by_csi ? static_cast<std::size_t>(down) : by_csi;
    }
    if (down == -1) return kReverseIndex.size();
    return down < 0 ? csi_size(-down) : 0;
}

std::size_t horizontal_size(int right) {
    if (right > 0) return csi_size(right);
    if (right < 0) return std::min(static_cast<std::size_t>(-right), csi_size(-right));
    return 0;
}

std::size_t move_size(const Pen& pen, int row, int column) {
    if (pen.at(row, column)) return 0;
    if (pen.row == 0) return cursor_position_size(row, column);
    std::size_t best = 1 + vertical_size(row - pen.row, true) + horizontal_size(column - 1);
    if (!pen.wrap_pending && pen.column > 0) {
        best = std::min(best, vertical_size(row - pen.row, pen.column == 1 && column == 1) + horizontal_size(column - pen.column));
    }
    return best < kShortestPosition ? best : std::min(best, cursor_position_size(row, column));
}

void append_move(FrameBytes& out, const Move& move, int row, int column) {
    switch (move.kind) {
    case Move::Kind::Stay:
        return;
    case Move::Kind::Position:
        append_cursor_position(out, row, column);
        return;
    case Move::Kind::FromFirstColumn:
        out += kCarriageReturn;
        [[fallthrough]];
    case Move::Kind::Relative:
        append_leg(out, move.vertical);
        append_leg(out, move.horizontal);
        return;
    }
}

// ---------------------------------------------------------------------------------------------

struct Settings {
    int term_rows;
    int term_columns;
    RendererOptions options;
    const std::array<TerminalGlyph, 256>* glyphs;
    bool blocks_as_blanks;  // see draws_blocks_as_blanks
    bool ascii_as_is;       // see Renderer::ascii_as_is_
    const std::array<ColorParameters, 32>* color_parameters;

    Drawn drawn(Cell cell) const { return terminal::drawn(cell, blocks_as_blanks); }
    ColorStyle color_style() const { return {options.colors, options.direct_colors_apart, color_parameters}; }
    bool looks_same(Cell shown, Cell wanted) const { return terminal::looks_same(shown, wanted, blocks_as_blanks); }
    // Whether `cell` is a blank that shows the background of a pen at `pen_attribute`, and goes
    // as its one byte in that pen: what put sends for it, and put_size counts, without weighing.
    bool blank_in_pen(Cell cell, int pen_attribute) const {
        return ascii_as_is && cell.code == ' ' && pen_attribute >= 0 && (drawn_attribute(cell.attribute) & ~0x0F) == (pen_attribute & ~0x0F);
    }
};

// Whether a steady full block goes as a blank in its color, by what each costs. In UTF-8
// the block is three bytes and the blank one, and where the terminal does not repeat the
// block (xterm repeats only up to U+00FF) a bar of blanks goes as an erase or a repeat: far
// cheaper, even with the background changed to the block's color and back. Where REP repeats
// any glyph, a bar of blocks is the glyph and a count, and the two color changes a blank bar
// needs (24-bit ones above all) make it the dearer. In the ASCII look-alikes "#" is no block
// at all, and the blank in its color the truer. The code page's own block is one byte, and
// the terminals that speak the code page draw it from their own font.
bool draws_blocks_as_blanks(const RendererOptions& options, const std::array<TerminalGlyph, 256>& glyphs) {
    switch (options.encoding) {
    case GlyphEncoding::Utf8:
        return !glyphs[kFullBlock].repeats;
    case GlyphEncoding::Ascii:
        return true;
    case GlyphEncoding::Cp437:
        return false;
    }
    return false;
}

// Whether the terminal repeats the glyph of `code` with REP.
bool glyph_repeats(const RendererOptions& options, std::uint8_t code) {
    switch (options.repeat) {
    case Repetition::None:
        return false;
    case Repetition::Latin1:
        // The character the terminal keeps must lie below U+0100. The code page's own bytes
        // above 127 may reach it translated (by luit, say) into characters far above; the
        // codes sent as ASCII look-alikes are safe.
        switch (options.encoding) {
        case GlyphEncoding::Utf8:
            return cp437_to_unicode(code) <= 0xFF;
        case GlyphEncoding::Cp437:
            return code < 128 || (code < 160 && !options.raw_c1_glyphs);
        case GlyphEncoding::Ascii:
            return true;
        }
        return false;
    case Repetition::AnyGlyph:
        return true;
    }
    return false;
}

// Appends terminal bytes and follows their effect on the pen; or, counting, only adds up how
// many bytes it would append, for weighing one way against another.
class Emitter {
public:
    enum class Mode : std::uint8_t { Send, Count };

    Emitter(const Settings& settings, Pen pen, Mode mode) : pen(pen), settings_(&settings), mode_(mode) {}

    // A counting copy, for the cost of what would follow from here.
    Emitter counting() const {
        Emitter copy(*settings_, pen, Mode::Count);
        return copy;
    }

    std::size_t size() const { return size_; }
    FrameBytes& bytes() { return out_; }

    void set_attribute(int attribute) {
        if (pen.attribute == attribute) return;
        const Rendition rendition = choose_rendition(pen.attribute, attribute, settings_->color_style());
        size_ += rendition.size;
        if (sending()) append_rendition(out_, pen.attribute, attribute, rendition.from_reset, settings_->color_style());
        pen.attribute = attribute;
    }

    // Writes a cell at the cursor and returns it as the terminal now shows it. `next`, when
    // given, is the cell written after it.
    Cell put(Cell wanted, const Cell* next = nullptr) {
        const Drawn cell = as_sent(pen.attribute, settings_->drawn(wanted), next);
        set_attribute(cell.attribute);
        write_glyph(cell.code);
        if (!is_blank(cell.code)) return wanted;
        return cell_of_blank(cell.attribute);
    }

    // A blank at the cursor in the pen as it stands, which shows its background (put would
    // send the same for it): where the blank goes as its own byte.
    Cell put_blank() {
        size_ += 1;
        if (sending()) out_ += ' ';
        advance(1);
        return cell_of_blank(pen.attribute);
    }

    // Room for the glyphs of `cells` cells at the end of the bytes, to be written straight
    // into it and then taken with wrote_cells. When counting, the room is a scratch row.
    char* room_for(int cells) {
        if (!sending()) return scratch_.data();
        return out_.room(static_cast<std::size_t>(cells) * sizeof(TerminalGlyph::bytes));
    }
    // `cells` glyphs of `bytes` bytes in all were written into the room, in the pen as it stands.
    void wrote_cells(int cells, std::size_t bytes) {
        size_ += bytes;
        if (sending()) out_.took(bytes);
        if (cells > 0) advance(cells);
    }

    // The glyph of `code` at the cursor, in the pen as it stands.
    void write_glyph(std::uint8_t code) {
        const TerminalGlyph& glyph = (*settings_->glyphs)[code];
        size_ += glyph.size;
        if (sending()) {
            if (glyph.size == 1) {
                out_ += glyph.bytes[0];
            } else {
                out_.append(glyph.bytes, glyph.size);
            }
        }
        advance(1);
    }

    // What put would add to the size with the pen's attribute at `attribute`, which then
    // becomes the cell's: counted without a copy of the emitter, for weighing a way there.
    std::size_t put_size(int& attribute, Cell wanted, const Cell* next) const {
        const Drawn cell = as_sent(attribute, settings_->drawn(wanted), next);
        std::size_t size = (*settings_->glyphs)[cell.code].size;
        if (attribute != cell.attribute) size += choose_rendition(attribute, cell.attribute, settings_->color_style()).size;
        attribute = cell.attribute;
        return size;
    }

    // What move_to would add to the size.
    std::size_t move_size(int row, int column) const { return terminal::move_size(pen, row, column); }

    // Whether the terminal repeats the glyph that `cell` is drawn with, with REP.
    bool repeats(Cell cell) const { return (*settings_->glyphs)[settings_->drawn(cell).code].repeats; }

    // The glyph just written, `count` more times along the row.
    void repeat(int count) {
        size_ += csi_size(count);
        if (sending()) append_csi(out_, count, kRepeat);
        advance(count);
    }

    // Erases from the cursor to the end of the terminal's row in `blank`'s background and
    // returns the cell the erased ones now are.
    Cell erase_to_line_end(Drawn blank) {
        set_erase_background(blank);
        send(kEraseToLineEnd);
        drew = true;
        return erased_cell();
    }

    // Erases `count` cells from the cursor on; the cursor stays.
    Cell erase_characters(int count, Drawn blank) {
        set_erase_background(blank);
        size_ += csi_size(count);
        if (sending()) append_csi(out_, count, kEraseCharacters);
        drew = true;
        return erased_cell();
    }

    void move_to(int row, int column) {
        const Move move = choose_move(pen, row, column);
        if (move.kind == Move::Kind::Stay) return;
        size_ += move.size;
        if (sending()) append_move(out_, move, row, column);
        if (pen.wrap_pending || pen.row != row) stayed_on_row = false;
        // Typing moves the cursor on along its row, or to a later row's start.
        const bool forward_on_row = move.kind == Move::Kind::Relative && row == pen.row && column > pen.column;
        const bool to_a_later_line = column == 1 && row > pen.row && move.vertical.kind == Leg::Kind::Repeat &&
                                     move.horizontal.kind == Leg::Kind::None;
        if (!forward_on_row && !to_a_later_line) only_typed = false;
        pen.row = row;
        pen.column = column;
        pen.wrap_pending = false;
    }

    void raw(std::string_view bytes) {
        send(bytes);
        stayed_on_row = false;
        only_typed = false;
    }

    Pen pen;
    bool drew = false;          // cells were written, erased or scrolled
    bool stayed_on_row = true;  // the cursor never left the row it started on
    bool only_typed = true;     // the cursor only went where typing takes it: on, or down to a line's start

private:
    bool sending() const { return mode_ == Mode::Send; }

    // A blank's foreground is never seen: keep the pen's if only that differs, and where
    // the background changes, take the foreground the next cell's letter needs, or else
    // the pen's, so that the color change says no more than it must.
    Drawn as_sent(int pen_attribute, Drawn cell, const Cell* next_cell) const {
        if (is_blank(cell.code) && pen_attribute >= 0) {
            int foreground = pen_attribute & 0x0F;
            if (next_cell != nullptr) {
                const Drawn next = settings_->drawn(*next_cell);
                if ((pen_attribute & ~0x0F) != (cell.attribute & ~0x0F) && !is_blank(next.code) &&
                    (next.attribute & ~0x0F) == (cell.attribute & ~0x0F)) {
                    foreground = next.attribute & 0x0F;
                }
            }
            cell.attribute = (cell.attribute & ~0x0F) | foreground;
        }
        return cell;
    }

    void advance(int columns) {
        drew = true;
        const int last = pen.column + columns - 1;  // the column written last
        if (last >= settings_->term_columns) {
            pen.wrap_pending = true;
            pen.column = 0;
            stayed_on_row = false;
        } else {
            pen.column = last + 1;
        }
    }
    void send(std::string_view bytes) {
        size_ += bytes.size();
        if (sending()) out_ += bytes;
    }

    // Erasing paints the pen's background, so that must be the blank's. Some terminals
    // also give erased cells the pen's blink and others do not: erase with a steady pen.
    void set_erase_background(Drawn blank) {
        if (pen.attribute < 0 || (pen.attribute & ~0x0F) != (blank.attribute & kDrawnBackground)) {
            int foreground = pen.attribute >= 0 ? pen.attribute & 0x0F : blank.attribute & 0x0F;
            set_attribute((blank.attribute & kDrawnBackground) | foreground);
        }
    }
    Cell erased_cell() const { return cell_of_blank(pen.attribute); }

    const Settings* settings_;
    Mode mode_;
    std::size_t size_ = 0;
    FrameBytes out_;
    // Where a counting emitter's glyphs go: a row's worth, four bytes a glyph.
    std::array<char, 256 * sizeof(TerminalGlyph::bytes)> scratch_;
};

// The first column (1-based, of `columns`) where two rows differ in bytes; columns + 1 when
// they are the same. Four cells are compared at a time, and where they differ the bits that
// differ tell which cell (cell k of the four in bits 16k to 16k + 15, the bytes in order).
constexpr bool kCellsInBitOrder = std::endian::native == std::endian::little;

int first_difference(const Cell* a, const Cell* b, int columns) {
    static_assert(sizeof(Cell) == 2 && std::has_unique_object_representations_v<Cell>, "cells are compared as bytes");
    int c = 1;
    // Eight cells a step while they are the same, then the four that hold the difference.
    for (; c + 7 <= columns; c += 8) {
        std::uint64_t x[2], y[2];
        std::memcpy(x, a + (c - 1), sizeof x);
        std::memcpy(y, b + (c - 1), sizeof y);
        if (((x[0] ^ y[0]) | (x[1] ^ y[1])) != 0) break;
    }
    for (; c + 3 <= columns; c += 4) {
        std::uint64_t x, y;
        std::memcpy(&x, a + (c - 1), sizeof x);
        std::memcpy(&y, b + (c - 1), sizeof y);
        if (x != y) {
            if constexpr (kCellsInBitOrder) return c + std::countr_zero(x ^ y) / 16;
            break;
        }
    }
    while (c <= columns && same(a[c - 1], b[c - 1])) ++c;
    return c;
}

// The last column where two rows differ in bytes, which do differ somewhere.
int last_difference(const Cell* a, const Cell* b, int columns) {
    int c = columns;
    for (; c >= 8; c -= 8) {
        std::uint64_t x[2], y[2];
        std::memcpy(x, a + (c - 8), sizeof x);
        std::memcpy(y, b + (c - 8), sizeof y);
        if (((x[0] ^ y[0]) | (x[1] ^ y[1])) != 0) break;
    }
    for (; c >= 4; c -= 4) {
        std::uint64_t x, y;
        std::memcpy(&x, a + (c - 4), sizeof x);
        std::memcpy(&y, b + (c - 4), sizeof y);
        if (x != y) {
            if constexpr (kCellsInBitOrder) return c - 3 + (63 - std::countl_zero(x ^ y)) / 16;
            break;
        }
    }
    while (same(a[c - 1], b[c - 1])) --c;
    return c;
}

// Whether the cell at `column` (1-based, of `columns`) may start a run the terminal repeats:
// its glyph repeats and the cell after it is the same. Such a cell is weighed on its own.
bool may_start_repeat(const TerminalGlyph& glyph, const Cell* want, int column, int columns) {
    return glyph.repeats && column < columns && same(want[column], want[column - 1]);
}

// Four cells the same as `cell`, as the 64-bit word they are in memory: a stretch of a row is
// compared with it four cells at a time.
std::uint64_t four_of(Cell cell) {
    std::uint64_t four = std::bit_cast<std::uint16_t>(cell);
    four |= four << 16;
    return four | (four << 32);
}

// The columns of a row whose cells look different from what the terminal shows, taken once
// as the row's walk begins. The walk writes only behind where it stands, or over cells ahead
// that it then steps past, so every cell still ahead of it keeps the value taken; and nothing
// of the shadow needs to be read again on the way.
class Differences {
public:
    static constexpr int kNone = 1024;  // past any column

    // No column after `last` is ever set.
    explicit Differences(int last) : last_(last) {}

    // Every letter of the row differs: the terminal's row is blank (a repaint), and no letter
    // looks like a blank. A walk then need not look up where a run of changed letters ends.
    void every_letter_differs() { letters_differ_ = true; }
    bool letters_differ() const { return letters_differ_; }

    void set(int column) { words_[static_cast<std::size_t>(column >> 6)] |= std::uint64_t{1} << (column & 63); }
    // Columns `column` to `column` + 3, bit k of `bits` for `column` + k.
    void set_four(int column, std::uint64_t bits) {
        const auto word = static_cast<std::size_t>(column >> 6);
        const int at = column & 63;
        words_[word] |= bits << at;
        if (at > 60) words_[word + 1] |= bits >> (64 - at);
    }
    // Columns `column` to `column` + 15, the same way.
    void set_sixteen(int column, std::uint64_t bits) {
        const auto word = static_cast<std::size_t>(column >> 6);
        const int at = column & 63;
        words_[word] |= bits << at;
        if (at > 48) words_[word + 1] |= bits >> (64 - at);
    }
    bool test(int column) const { return ((words_[static_cast<std::size_t>(column >> 6)] >> (column & 63)) & 1) != 0; }
    // The last column before `column` that differs; 0 when none does.
    int last_before(int column) const {
        if (column <= 1) return 0;
        const int end = std::min(column - 1, last_);  // the last column to look at
        auto word = static_cast<std::size_t>(end >> 6);
        std::uint64_t bits = words_[word] & (~std::uint64_t{0} >> (63 - (end & 63)));
        while (bits == 0) {
            if (word == 0) return 0;
            bits = words_[--word];
        }
        return static_cast<int>(word * 64) + 63 - std::countl_zero(bits);
    }
    // The last column of the run of differing columns that begins at `column`; `column` - 1
    // when that one does not differ.
    int run_end(int column) const {
        auto word = static_cast<std::size_t>(column >> 6);
        int at = column & 63;
        int end = column - 1;
        for (;;) {
            const int run = std::countr_one(words_[word] >> at);
            end += run;
            if (run < 64 - at || ++word == words_.size()) return end;
            at = 0;
        }
    }
    // The first column from `column` on that differs; kNone when none does.
    int next(int column) const {
        if (column > last_) return kNone;
        auto word = static_cast<std::size_t>(column >> 6);
        std::uint64_t bits = words_[word] & (~std::uint64_t{0} << (column & 63));
        while (bits == 0) {
            if (++word == words_.size()) return kNone;
            bits = words_[word];
        }
        return static_cast<int>(word * 64) + std::countr_zero(bits);
    }

private:
    static constexpr int kColumns = 256;  // a screen has at most 255 columns
    std::array<std::uint64_t, kColumns / 64> words_{};
    int last_;
    bool letters_differ_ = false;
};

// What goes out after a written cell in the pen as it stands, without anything to weigh,
// from column `col` (where the cursor stands) as far as `up_to`: the changed letters in its
// colors that start no run to repeat, a changed blank in its background between two letters
// (too short a run to erase, none to repeat), and a short gap of unchanged cells that all draw
// in the pen before a letter, where their bytes cost less than the jump over them (what the
// row's walk would weigh, and settle the same way). Their glyphs go to `to`, which has room
// for four bytes a cell. A function of plain values, so that its loop keeps them in registers.
struct Stretch {
    int count = 0;
    std::size_t bytes = 0;
};

Stretch gather_stretch(const Cell* want, int col, int up_to, int columns, int pen, bool blocks_as_blanks, bool ascii_as_is,
                       const TerminalGlyph* glyphs, const Differences& differences, char* to) {
    const Differences differs = differences;
    // The one console attribute that is drawn in the pen: none for a bright background.
    const int in_pen = background_of(pen) >= 8 ? -1 : (pen & 0x7F) | ((pen & kDrawnBlink) >> 1);
    const bool block_is_blank = blocks_as_blanks && !blinks(pen);
    const int pen_look = pen & ~0x0F;  // what a blank shows of the pen
    const int start = col;
    std::size_t bytes = 0;
    while (col <= up_to) {
        // Most of a stretch is changed letters in the pen, one after another: they go in a
        // loop of their own, as far as the changed columns reach without a break.
        // (Where every letter differs, no run of changed letters ends before the stretch does.)
        auto letters_to = [&differs, up_to](int from) { return differs.letters_differ() ? up_to : std::min(up_to, differs.run_end(from)); };
        int changed_to = letters_to(col);
        if (ascii_as_is) {
            // Printable ASCII goes as its own byte, all of it repeating or none of it.
            const bool repeats = glyphs[std::size_t{'A'}].repeats;
            // A cell as one number, its code low and its attribute above: a letter in the pen
            // is one from '!' in the pen to '~' in the pen.
            const unsigned first_letter = (static_cast<unsigned>(in_pen) << 8) | '!';
            auto letter_in_pen = [first_letter](Cell cell) {
                return (cell.code | (unsigned{cell.attribute} << 8)) - first_letter <= static_cast<unsigned>('~' - '!');
            };
            for (;;) {
                if (repeats) {
                    // A letter the same as the cell after it may start a run to repeat, and then
                    // ends the stretch, for the walk to weigh; the row's last has none after it.
                    // A one-byte letter needs kShortestRepeatedRun alike for REP to cost less
                    // than the letters (ESC [ 5 b for five more): fewer go on in the stretch, as
                    // they would after the weighing. The cell after it and the four after that
                    // are the five more.
                    const int before_last = std::min(changed_to, columns - 1);
                    for (; col <= before_last && letter_in_pen(want[col - 1]); ++col) {
                        static_assert(kShortestRepeatedRun == 6, "the cell after and a word of four more");
                        if (same(want[col], want[col - 1]) && col + 5 <= columns) {
                            std::uint64_t next_four;
                            std::memcpy(&next_four, want + col + 1, sizeof next_four);
                            if (next_four == four_of(want[col - 1])) return {col - start, bytes};
                        }
                        to[bytes++] = static_cast<char>(want[col - 1].code);
                    }
                    if (col == columns && col <= changed_to && letter_in_pen(want[col - 1])) {
                        to[bytes++] = static_cast<char>(want[col - 1].code);
                        ++col;
                    }
                } else {
                    for (; col <= changed_to && letter_in_pen(want[col - 1]); ++col) to[bytes++] = static_cast<char>(want[col - 1].code);
                }
                // The one blank in the pen between two words, before a changed letter, goes as
                // the rules below would send it, changed or not: a byte, where a jump costs
                // three; and the letters after it go on in the same loop.
                if (in_pen < 0 || col >= up_to || !same(want[col - 1], Cell{' ', static_cast<std::uint8_t>(in_pen)}) ||
                    static_cast<unsigned>(want[col].code - '!') > static_cast<unsigned>('~' - '!') || !differs.test(col + 1)) {
                    break;
                }
                to[bytes++] = ' ';
                ++col;
                changed_to = letters_to(col);
            }
        }
        for (; col <= changed_to; ++col) {
            const Cell cell = want[col - 1];
            const TerminalGlyph& glyph = glyphs[cell.code];
            if (cell.attribute != in_pen || !glyph.letter) break;
            if (glyph.repeats && col < columns && same(want[col], cell)) return {col - start, bytes};
            std::memcpy(to + bytes, glyph.bytes, sizeof glyph.bytes);
            bytes += glyph.size;
        }
        if (col > up_to) break;
        const Cell cell = want[col - 1];
        if (differs.test(col)) {
            // A changed cell that is no letter in the pen: a block drawn as itself, or a blank.
            const TerminalGlyph& glyph = glyphs[cell.code];
            if (cell.attribute == in_pen && cell.code == kFullBlock && !block_is_blank) {
                if (may_start_repeat(glyph, want, col, columns)) break;
                std::memcpy(to + bytes, glyph.bytes, sizeof glyph.bytes);
                bytes += glyph.size;
                ++col;
                continue;
            }
            if (is_blank(cell.code) && (drawn_attribute(cell.attribute) & ~0x0F) == pen_look && col < up_to) {
                if (!glyphs[want[col].code].letter) break;  // the cell after it
                std::memcpy(to + bytes, glyph.bytes, sizeof glyph.bytes);
                bytes += glyph.size;
                ++col;
                continue;
            }
            break;
        }
        // A gap. Most often it is the one blank between two words, in the pen's background,
        // before a letter: settled at once, as the longer look below would settle it.
        if (col < up_to && is_blank(cell.code) && (drawn_attribute(cell.attribute) & ~0x0F) == pen_look && differs.test(col + 1) &&
            glyphs[want[col].code].letter) {
            const TerminalGlyph& glyph = glyphs[cell.code];
            if (glyph.size >= csi_size(1)) break;
            std::memcpy(to + bytes, glyph.bytes, sizeof glyph.bytes);
            bytes += glyph.size;
            ++col;
            continue;
        }
        // As far as the next cell to write, within the longest rewrite.
        const int limit = std::min(up_to, col + kLongestRewrite);
        std::size_t gap_bytes = 0;
        int k = col;
        for (; k <= limit && !differs.test(k); ++k) {
            const Drawn look = drawn(want[k - 1], blocks_as_blanks);
            if (is_blank(look.code) ? (look.attribute & ~0x0F) != pen_look : look.attribute != pen) break;
            gap_bytes += glyphs[look.code].size;
        }
        if (k > limit || !differs.test(k)) break;
        // The next cell to write must be a letter: a blank to write may start an erase, which
        // the row's walk weighs from where the cursor stands.
        const Cell target = want[k - 1];
        if (is_blank(target.code) || target.code == kFullBlock) break;
        // The jump along the row: CSI n C, the cheapest move forward by so few columns.
        if (gap_bytes >= csi_size(k - col)) break;
        for (; col < k; ++col) {
            const TerminalGlyph& glyph = glyphs[drawn(want[col - 1], blocks_as_blanks).code];
            std::memcpy(to + bytes, glyph.bytes, sizeof glyph.bytes);
            bytes += glyph.size;
        }
    }
    return {col - start, bytes};
}

// The rows of a shadow to walk, top to bottom: those that may not hold exactly the wanted
// cells. A screen has at most 255 rows.
struct ChangedRows {
    std::array<std::uint8_t, 256> rows;
    int count = 0;
    void add(int row) { rows[static_cast<std::size_t>(count++)] = static_cast<std::uint8_t>(row); }
    const std::uint8_t* begin() const { return rows.data(); }
    const std::uint8_t* end() const { return rows.data() + count; }
};

// The ways of bringing the terminal up to date, in order of preference when they cost the same.
enum class Way : std::uint8_t {
    Update,   // the changed cells
    Scroll,   // the print window scrolled, then the cells that still differ
    // The whole terminal scrolled, the rows below the window with it, then the cells that
    // still differ: cheaper than a scroll region when those rows are blank anyway.
    ScrollWhole,
    Repaint,  // everything drawn from a blank terminal
};

class FramePainter {
public:
    FramePainter(const Settings& settings, const ScreenState& screen)
        : settings_(settings),
          screen_(screen),
          cells_(screen.cells().data()),
          stride_(screen.columns().value()),
          rows_(std::min<int>(screen.rows().value(), settings.term_rows)),
          columns_(std::min<int>(screen.columns().value(), settings.term_columns)),
          beyond_screen_(settings.term_rows > screen.rows().value() || settings.term_columns > screen.columns().value()),
          right_edge_is_terminal_edge_(columns_ == settings.term_columns) {}

    int rows() const { return rows_; }
    int columns() const { return columns_; }

    Cell wanted(int row, int column) const { return wanted_row(row)[column - 1]; }
    // The wanted cells of a row, column c at [c - 1].
    const Cell* wanted_row(int row) const { return cells_ + static_cast<std::ptrdiff_t>(row - 1) * stride_; }

    // Which of columns `first` to `last` look different, sixteen cells at a time: a pair looks
    // the same when its bytes are the same, or when both are blanks in the same background and
    // blink. A steady full block drawn as a blank may also look like a blank or another such
    // block of other bytes: four cells where that may be take the pair-by-pair answer. The
    // cells are read as 16-bit lanes, code low.
    Differences differences(const Cell* shown, const Cell* want, int first, int last) const {
        Differences differs(last);
        int c = first;
        if constexpr (kCellsInBitOrder) {
            constexpr std::uint64_t kBlankCodes = 0x00DF00DF00DF00DF;
            constexpr std::uint64_t kCodeAndForeground = 0x0FFF0FFF0FFF0FFF;
            constexpr std::uint64_t kBackgroundAndBlink = 0x7800780078007800;  // moved down a bit
            constexpr std::uint64_t kTop = 0x8000800080008000;
            constexpr std::uint64_t kToTop = 0x8000800080008000 - 0x00DB00DB00DB00DB;  // 0xDB and more: the top bit
            static_assert(kFullBlock == 0xDB);
            const bool blocks_as_blanks = settings_.blocks_as_blanks;
            // Columns `column` to `column` + 3: the top bit of each lane whose pair looks different.
            auto four = [&](int column) {
                std::uint64_t s, w;
                std::memcpy(&s, shown + (column - 1), sizeof s);
                std::memcpy(&w, want + (column - 1), sizeof w);
                const std::uint64_t x = s ^ w;
                // The two codes together, 0x20 left out: 0 where both are blanks (codes 0 and
                // 0x20); 0xDB where both are blocks or a block goes with a blank, the only pairs
                // of other bytes that a block drawn as a blank can make look alike (0xDB to 0xDF
                // for a few pairs besides).
                const std::uint64_t codes = (s | w) & kBlankCodes;
                // Bit 12 set where the code or foreground differs and the two are not both
                // blanks, bits 13-15 where the background or blink does; no sum leaves its lane.
                const std::uint64_t seen = (((x & kCodeAndForeground) + kCodeAndForeground) & (codes + kCodeAndForeground)) | x;
                std::uint64_t differ = (((seen >> 1) & kBackgroundAndBlink) + kBackgroundAndBlink) & kTop;
                // Where the codes are 0xDB or more in a pair that differs, the four go cell by cell.
                if (blocks_as_blanks && (differ & (codes + kToTop)) != 0) [[unlikely]] {
                    differ = differing_cells(shown, want, column);
                }
                return differ;
            };
            for (; c + 15 <= last; c += 16) {
                const std::uint64_t bits = gather_sixteen(four(c), four(c + 4), four(c + 8), four(c + 12));
                if (bits != 0) differs.set_sixteen(c, bits);
            }
            for (; c + 3 <= last; c += 4) {
                const std::uint64_t bits = gather_sixteen(four(c), 0, 0, 0);
                if (bits != 0) differs.set_four(c, bits);
            }
        }
        for (; c <= last; ++c) {
            if (!settings_.looks_same(shown[c - 1], want[c - 1])) differs.set(c);
        }
        return differs;
    }

    // Per lane of columns `column` to `column` + 3, its top bit set where the pair looks
    // different, taken cell by cell.
    [[gnu::noinline]] std::uint64_t differing_cells(const Cell* shown, const Cell* want, int column) const {
        std::uint64_t differ = 0;
        for (int k = 0; k < 4; ++k) {
            if (!settings_.looks_same(shown[column - 1 + k], want[column - 1 + k])) differ |= std::uint64_t{0x8000} << (16 * k);
        }
        return differ;
    }

    // The lanes' top bits of four words, cells 0-3 to 12-15, as bits 0-15. Moved down, word m's
    // lane j has its bit at 16j + 4m; the multiply takes each lane's four bits to 48 + 4m + j,
    // and every other product lands apart from those and from each other, below 48 or beyond 63.
    static std::uint64_t gather_sixteen(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
        constexpr std::uint64_t kGather = (std::uint64_t{1} << 48) | (std::uint64_t{1} << 33) | (std::uint64_t{1} << 18) | (std::uint64_t{1} << 3);
        return (((a >> 15) | (b >> 11) | (c >> 7) | (d >> 3)) * kGather) >> 48;
    }

    // Whether the terminal's row holds exactly the wanted cells. Most rows of most frames do,
    // and skipping them is what lets a frame cost little more than its changes.
    bool row_unchanged(const std::vector<Cell>& shadow, int r) const {
        static_assert(std::has_unique_object_representations_v<Cell>, "cells are compared as bytes");
        return std::memcmp(shadow.data() + index(r, 1), wanted_row(r), sizeof(Cell) * static_cast<std::size_t>(columns_)) == 0;
    }

    // The rows that may not, helped by the screen's own stamps: the shadow held every row as
    // it stood at `seen`, so a row the screen has not touched since holds it still. A row it
    // stamped nearly always differs (it stamps only what ends up different from its last
    // look); one that came back to what it was is found the same by its walk, at no byte.
    // Into `changed`, which is large enough that it is filled in place rather than returned.
    void changed_rows_since(std::uint64_t seen, ChangedRows& changed) const {
        changed.count = screen_.rows_changed_since(seen, console::Row{rows_}, changed.rows.data());
    }

    void changed_rows(const std::vector<Cell>& shadow, ChangedRows& changed) const {
        changed.count = 0;
        for (int r = 1; r <= rows_; ++r) {
            if (!row_unchanged(shadow, r)) changed.add(r);
        }
    }

    // Once a frame is sent the terminal shows every wanted cell, the blanks perhaps with
    // another (unseen) foreground: the shadow takes the wanted cells, so that they are the
    // same in bytes from now on. Rows not in `changed` hold them already.
    void take_wanted(std::vector<Cell>& shadow, const ChangedRows* changed) const {
        auto take = [&](int r) {
            std::copy_n(wanted_row(r), columns_, shadow.begin() + static_cast<std::ptrdiff_t>(index(r, 1)));
        };
        if (changed != nullptr) {
            for (const int r : *changed) take(r);
            return;
        }
        // The whole screen in one copy where its rows lie one after another as the shadow's do.
        if (stride_ == columns_) {
            std::copy_n(cells_, static_cast<std::size_t>(rows_ * columns_), shadow.begin());
            return;
        }
        for (int r = 1; r <= rows_; ++r) take(r);
    }

    // Whether more cells than a row holds look different: counted only as far as that.
    bool more_changed_than_a_row(const std::vector<Cell>& shadow, const ChangedRows& rows) const {
        if (rows.count <= 1) return false;
        int changed = 0;
        for (const int r : rows) {
            for (int c = 1; c <= columns_; ++c) {
                if (!settings_.looks_same(shadow[index(r, c)], wanted(r, c)) && ++changed > columns_) return true;
            }
        }
        return false;
    }

    // Everything drawn from a blank terminal; `shadow` becomes what the terminal then shows.
    void repaint(Emitter& e, bool reset_scroll_region, std::vector<Cell>& shadow) const {
        if (reset_scroll_region) {
            e.raw(kResetScrollRegion);
            e.pen = Pen{1, 1, false, e.pen.attribute};
        }
        int blank = erase_attribute();
        e.set_attribute(drawn_attribute(static_cast<std::uint8_t>(blank)));
        e.raw(kEraseDisplay);
        e.drew = true;
        shadow.assign(static_cast<std::size_t>(rows_ * columns_), Cell{' ', static_cast<std::uint8_t>(blank)});
        paint(e, shadow, true);
    }

    // The cells that differ from what the terminal shows, which `shadow` holds; it is brought
    // up to date in place. `changed` holds its rows that need a look.
    void update(Emitter& e, std::vector<Cell>& shadow, const ChangedRows& changed) const {
        for (const int r : changed) paint_row(e, r, row_of(shadow, r));
    }

    // The terminal's print-window rows scrolled up by `lines`, then the cells that still differ.
    // Rows below the window never move: a scroll region keeps them out. With `whole`, the
    // terminal's rows scroll all together, without a region.
    // `shadow` holds what the terminal shows, and is changed in place.
    void scroll(Emitter& e, std::vector<Cell>& shadow, int lines, bool whole) const {
        int bottom = whole ? rows_ : scroll_bottom();
        bool region = bottom < settings_.term_rows;
        if (region) {
            e.raw(set_scroll_region(1, bottom));
            e.pen = Pen{1, 1, false, e.pen.attribute};
        }
        int fill = scroll_fill_attribute(e.pen.attribute);
        e.set_attribute(drawn_attribute(static_cast<std::uint8_t>(fill)));
        e.move_to(bottom, 1);
        e.raw(std::string(static_cast<std::size_t>(lines), kLineFeed));
        e.drew = true;
        if (region) {
            e.raw(kResetScrollRegion);
            e.pen = Pen{1, 1, false, e.pen.attribute};
        }
        auto row_start = [&](int r) { return shadow.begin() + static_cast<std::ptrdiff_t>(index(r, 1)); };
        std::copy(row_start(1 + lines), row_start(bottom + 1), row_start(1));
        std::fill(row_start(bottom - lines + 1), row_start(bottom + 1), Cell{' ', static_cast<std::uint8_t>(fill)});
        paint(e, shadow, false);
    }

    // Puts the terminal's cursor where the console's stands, writing the few cells before it
    // again where that is cheaper than moving.
    void place_cursor(Emitter& e, std::vector<Cell>& shadow, int r, int c) const {
        approach(e, r, c, row_of(shadow, r), Target::Cursor);
    }

    // The last terminal row that scrolls with the print window.
    int scroll_bottom() const { return std::min<int>(screen_.window_bottom().value(), rows_); }
    // Whether scrolling the whole terminal is a way to scroll the window: the shadow then
    // holds every row that moves.
    bool can_scroll_whole() const { return scroll_bottom() < settings_.term_rows && rows_ == settings_.term_rows; }

private:
    std::size_t index(int row, int column) const {
        return static_cast<std::size_t>((row - 1) * columns_ + (column - 1));
    }
    std::span<Cell> row_of(std::vector<Cell>& shadow, int r) const {
        return std::span<Cell>(shadow.data() + index(r, 1), static_cast<std::size_t>(columns_));
    }

    // The pen for clearing the terminal: black wherever the terminal shows more than the
    // screen, otherwise the background most of the screen's blanks have; with the foreground
    // most of the screen's cells in that background have (light gray unless another has more,
    // the lower color of a tie otherwise).
    int erase_attribute() const {
        // Cells by attribute, and blanks by the background and blink of theirs (the blinking
        // ones, 8 to 15, never read): a screen holds at most 255 by 255 cells.
        CellCounts counts{};
        for (int r = 1; r <= rows_; ++r) count_cells(wanted_row(r), columns_, counts);
        int background = 0;
        if (!beyond_screen_) {
            background = static_cast<int>(std::max_element(counts.blanks.begin(), counts.blanks.begin() + 8) - counts.blanks.begin());
        }
        int best = (background << 4) | 7;
        for (int foreground = 0; foreground < 16; ++foreground) {
            int attribute = (background << 4) | foreground;
            if (counts.cells[static_cast<std::size_t>(attribute)] > counts.cells[static_cast<std::size_t>(best)]) best = attribute;
        }
        return best;
    }

    struct CellCounts {
        std::array<std::uint16_t, 256> cells;
        std::array<std::uint16_t, 16> blanks;
    };

    // Adds a row of `columns` cells to `counts`. Most rows are runs of text and of blanks in
    // one attribute: such a run is taken eight cells a step while it lasts, and added up as it
    // ends.
    static void count_cells(const Cell* row, int columns, CellCounts& counts) {
        int c = 0;
        if constexpr (kCellsInBitOrder) {
            constexpr std::uint64_t kAttributes = 0xFF00FF00FF00FF00;
            constexpr std::uint64_t kOnePerLane = 0x0001000100010001;
            constexpr std::uint64_t kBlankCodes = 0x00DF00DF00DF00DF;  // 0 and 0x20 alike
            constexpr std::uint64_t kLow = 0x7FFF7FFF7FFF7FFF;
            constexpr std::uint64_t kTop = ~kLow;
            // Per lane, its top bit set where its code is no blank's: no sum leaves its lane.
            auto letters = [](std::uint64_t four) { return ((four & kBlankCodes) + kLow) & kTop; };
            while (c + 4 <= columns) {
                std::uint64_t four;
                std::memcpy(&four, row + c, sizeof four);
                const auto attribute = static_cast<std::size_t>((four >> 8) & 0xFF);
                const std::uint64_t attributes = attribute * (kOnePerLane << 8);
                if ((four & kAttributes) != attributes) {
                    for (int k = c; k < c + 4; ++k) count_cell(row[k], counts);
                    c += 4;
                    continue;
                }
                // The run: per lane, how many of its cells are no blanks, in bits 0-5.
                const int start = c;
                std::uint64_t run_letters = letters(four) >> 15;
                c += 4;
                for (; c + 8 <= columns; c += 8) {
                    std::uint64_t eight[2];
                    std::memcpy(eight, row + c, sizeof eight);
                    if ((((eight[0] ^ attributes) | (eight[1] ^ attributes)) & kAttributes) != 0) break;
                    // The two top bits are added a place lower, where their sum fits the lane.
                    run_letters += ((letters(eight[0]) >> 1) + (letters(eight[1]) >> 1)) >> 14;
                }
                for (; c + 4 <= columns; c += 4) {
                    std::memcpy(&four, row + c, sizeof four);
                    if ((four & kAttributes) != attributes) break;
                    run_letters += letters(four) >> 15;
                }
                counts.cells[attribute] += c - start;
                counts.blanks[attribute >> 4] += c - start - static_cast<int>((run_letters * kOnePerLane) >> 48);
            }
        }
        for (; c < columns; ++c) count_cell(row[c], counts);
    }
    static void count_cell(Cell cell, CellCounts& counts) {
        ++counts.cells[cell.attribute];
        if (is_blank(cell.code)) ++counts.blanks[cell.attribute >> 4];
    }

    // The pen the scrolled-in rows are blanked with: that of the window's last row where it
    // ends blank, which is how the console scrolls them in.
    int scroll_fill_attribute(int pen_attribute) const {
        Cell corner = wanted(scroll_bottom(), columns_);
        // (The pen's background may be a bright one, which no console blank has.)
        int fill = pen_attribute >= 0 && background_of(pen_attribute) < 8 ? (pen_attribute & 0x7F) : 0x07;
        if (is_blank(corner.code) && !attribute_blinks(corner.attribute)) fill = corner.attribute;
        // The terminal's columns beyond the screen scroll too and must stay black.
        if (settings_.term_columns > screen_.columns().value()) fill &= 0x0F;
        return fill;
    }

    // `blank`: the terminal is blank, and so is every row of the shadow.
    void paint(Emitter& e, std::vector<Cell>& shadow, bool blank) const {
        for (int r = 1; r <= rows_; ++r) {
            if (row_unchanged(shadow, r)) continue;
            paint_row(e, r, row_of(shadow, r), blank);
        }
    }

    // The row's changed cells, with runs of blanks erased where that is cheaper than writing
    // them, and an erase to the line's end for the blanks the row ends in.
    void paint_row(Emitter& e, int r, std::span<Cell> shadow, bool blank = false) const {
        // Only the stretch from the first to the last cell that differs at all needs a look.
        const Cell* want = wanted_row(r);
        const int first = first_difference(shadow.data(), want, columns_);
        if (first > columns_) return;
        const int final_change = last_difference(shadow.data(), want, columns_);
        Differences differs = differences(shadow.data(), want, first, final_change);
        if (blank) differs.every_letter_differs();

        // Where the blanks the row ends in begin, found at the first changed blank: only
        // blanks can lie in that run.
        int run_start = 0;  // 0: not looked for yet
        const Drawn last = settings_.drawn(want[columns_ - 1]);
        auto find_run_start = [&](int from) {
            run_start = columns_ + 1;
            // Erasing reaches the terminal's right edge: beyond the screen it must only ever erase black.
            if (!is_blank(last.code) || blinks(last.attribute) ||
                !(right_edge_is_terminal_edge_ || background_of(last.attribute) == 0)) {
                return;
            }
            run_start = columns_;
            // Cells the same to the byte as the last one belong to the run: four at a time.
            const std::uint64_t four_last = four_of(want[columns_ - 1]);
            while (run_start - 4 > from) {
                std::uint64_t four;
                std::memcpy(&four, want + (run_start - 5), sizeof four);
                if (four != four_last) break;
                run_start -= 4;
            }
            while (run_start > from) {
                const Drawn before = settings_.drawn(want[run_start - 2]);
                if (!is_blank(before.code) || (before.attribute & ~0x0F) != (last.attribute & ~0x0F)) break;
                --run_start;
            }
        };
        for (int c = differs.next(first); c <= final_change; c = differs.next(c + 1)) {
            // Only a blank, or a block drawn as one, can start an erase: a letter goes straight
            // to be written, without its drawn form.
            const Cell cell = want[c - 1];
            if (is_blank(cell.code) || cell.code == kFullBlock) {
                const Drawn here = settings_.drawn(cell);
                if (is_blank(here.code) && run_start == 0) find_run_start(c);
                if (run_start != 0 && c >= run_start) {
                    Emitter erase = e.counting();
                    erase.move_to(r, c);
                    erase.erase_to_line_end(last);
                    if (erase.size() <= writing_cost(e, r, c, columns_, shadow, differs, erase.size() - 1)) {
                        e.move_to(r, c);
                        Cell erased = e.erase_to_line_end(last);
                        std::fill(shadow.begin() + (c - 1), shadow.end(), erased);
                        return;
                    }
                }
                if (is_blank(here.code) && !blinks(here.attribute)) {
                    // Cells the same to the byte as this one belong to the run: four at a time.
                    int end = c;
                    const std::uint64_t four_here = four_of(cell);
                    while (end + 4 <= columns_) {
                        std::uint64_t four;
                        std::memcpy(&four, want + end, sizeof four);
                        if (four != four_here) break;
                        end += 4;
                    }
                    while (end < columns_) {
                        const Drawn next = settings_.drawn(want[end]);
                        if (!is_blank(next.code) || (next.attribute & ~0x0F) != (here.attribute & ~0x0F)) break;
                        ++end;
                    }
                    if (end - c + 1 >= kShortestErase) {
                        Emitter erase = e.counting();
                        erase.move_to(r, c);
                        erase.erase_characters(end - c + 1, here);
                        // After the erase the cursor still stands at the run's start: a move
                        // to the row's next change costs more than from the run's end, a move
                        // to another row about the same.
                        const std::size_t move = differs.next(end + 1) <= columns_ ? kTypicalMove : 0;
                        if (erase.size() + move < writing_cost(e, r, c, end, shadow, differs, erase.size() + move)) {
                            e.move_to(r, c);
                            Cell erased = e.erase_characters(end - c + 1, here);
                            std::fill(shadow.begin() + (c - 1), shadow.begin() + end, erased);
                            c = end;
                            continue;
                        }
                    }
                }
            }
            if (!e.pen.at(r, c)) approach(e, r, c, shadow, Target::Cell);
            c = write_from(e, r, c, shadow, final_change, differs);
        }
    }

    // Writes the changed cell at (r, c), where the cursor stands, and what follows it unweighed;
    // returns the last column written. A letter that starts no run to repeat needs only its
    // colors and then goes with the letters after it.
    int write_from(Emitter& e, int r, int c, std::span<Cell> shadow, int up_to, const Differences& differs) const {
        const Cell* want = wanted_row(r);
        const Cell here = want[c - 1];
        if (!is_blank(here.code) && here.code != kFullBlock &&
            !may_start_repeat((*settings_.glyphs)[here.code], want, c, columns_)) {
            e.set_attribute(drawn_attribute(here.attribute));
            return write_letters_after(e, want, c - 1, up_to, differs);
        }
        return write_cell(e, r, c, shadow, up_to, differs);
    }

    // Writes the cell at (r, c), where the cursor stands, and with it the run of cells after
    // it that look the same where REP sends them for less. Returns the last column written.
    int write_cell(Emitter& e, int r, int c, std::span<Cell> shadow, int up_to, const Differences& differs) const {
        const Cell* want = wanted_row(r);
        const Cell here = want[c - 1];
        Cell next_cell{};
        const Cell* next = nullptr;
        if (c < columns_ && differs.test(c + 1)) {
            next_cell = want[c];
            next = &next_cell;
        }
        const Cell shown = e.put(here, next);
        shadow[static_cast<std::size_t>(c - 1)] = shown;
        if (c == columns_ || !e.repeats(here)) return write_letters_after(e, want, c, up_to, differs);
        const Drawn drawn_here = settings_.drawn(here);

        // The run goes on as far as its last cell that needs writing; the unchanged ones
        // inside it cost nothing more than their share of the count.
        // Cells the same to the byte as this one go four at a time, then the rest one by one,
        // alike as drawn: the same glyph in the same pen, or blanks in the same background.
        const std::uint64_t four_here = four_of(here);
        int k = c + 1;
        for (; k + 3 <= columns_; k += 4) {
            std::uint64_t four;
            std::memcpy(&four, want + (k - 1), sizeof four);
            if (four != four_here) break;
        }
        while (k <= columns_ && settings_.looks_same(here, want[k - 1])) ++k;
        int last = std::max(c, differs.last_before(k));
        // libvterm (inside editors' terminal windows) leaves a repeat that stops one column
        // short of the right edge waiting to wrap, so that the next glyph lands on the next
        // row: such a run stops a column earlier, and its last cell goes as a glyph.
        if (last == settings_.term_columns - 1) --last;
        const int count = last - c;
        if (count <= 0 || csi_size(count) >= static_cast<std::size_t>(count) * (*settings_.glyphs)[drawn_here.code].size) {
            return write_letters_after(e, want, c, up_to, differs);
        }
        e.repeat(count);
        std::fill(shadow.begin() + c, shadow.begin() + last, shown);
        return last;
    }

    // What comes after column `c` (as far as `up_to`), where the cursor now stands, and goes
    // out in the pen as it stands without anything to weigh: the changed letters in its
    // colors that start no run to repeat, a changed blank in its background between two
    // letters (too short a run to erase, none to repeat), and a short gap of unchanged cells
    // that all draw in the pen before a letter, where their bytes cost less than the jump
    // over them (what approach would weigh, and settle the same way). They are gathered first
    // and sent in one go. Returns the last column written.
    // The shadow of a painted row is not read again in the frame (the walk goes by the
    // differences taken as it began), and takes the wanted cells once the frame is sent.
    int write_letters_after(Emitter& e, const Cell* want, int c, int up_to, const Differences& differs) const {
        const int pen = e.pen.attribute;
        if (c >= up_to || pen < 0 || e.pen.wrap_pending) return c;
        char* const to = e.room_for(up_to - c);
        const Stretch stretch = gather_stretch(want, c + 1, up_to, columns_, pen, settings_.blocks_as_blanks, settings_.ascii_as_is,
                                               settings_.glyphs->data(), differs, to);
        e.wrote_cells(stretch.count, stretch.bytes);
        return c + stretch.count;
    }

    // What writing columns `from` to `to` would cost instead of erasing them. The count goes
    // through the row's own shadow: the walk reads nothing of it after taking the differences,
    // whatever is then written there ahead of the walk is written again by the walk, and the
    // row takes the wanted cells once the frame is sent.
    // Counted only until it is more than `enough`: all an erase costing `enough` or less
    // needs to know is that writing costs more.
    std::size_t writing_cost(const Emitter& e, int r, int from, int to, std::span<Cell> shadow, const Differences& differs,
                             std::size_t enough) const {
        Emitter write = e.counting();
        for (int c = differs.next(from); c <= to && write.size() <= enough; c = differs.next(c + 1)) {
            if (!write.pen.at(r, c)) approach(write, r, c, shadow, Target::Cell);
            c = write_from(write, r, c, shadow, to, differs);
        }
        return write.size();
    }

    // What the cursor is brought to a cell for: to write it, or to stand there.
    enum class Target : std::uint8_t { Cell, Cursor };

    // Brings the cursor to (r, c): by a move, or by writing again the few unchanged cells on
    // the way when that is cheaper (their colors may also make the target's own SGR cheaper,
    // so a cell to be written counts in both).
    // The cells on the way are those from the pen on when it stands before (r, c) on that
    // row; for a cell to write, also those from the row's first column, which a carriage
    // return reaches in one byte: "\r " is cheaper than "\r" and a move one column right.
    void approach(Emitter& e, int r, int c, std::span<Cell> shadow, Target target) const {
        if (e.pen.at(r, c)) return;
        const bool writes = target == Target::Cell;
        int from = 0;  // the first cell written again; 0: none
        if (!e.pen.wrap_pending && e.pen.row == r && e.pen.column > 0 && e.pen.column < c) {
            if (c - e.pen.column <= kLongestRewrite) from = e.pen.column;
        } else if (writes && e.pen.row > 0 && c > 1 && c - 1 <= kLongestRewrite) {
            from = 1;
        }
        if (from > 0) {
            // Both counted by arithmetic; the rewrite only as far as it stays the cheaper.
            const Cell* want = wanted_row(r);
            int attribute = e.pen.attribute;
            std::size_t jump = e.move_size(r, c);
            if (writes) jump += e.put_size(attribute, want[c - 1], nullptr);
            attribute = e.pen.attribute;
            std::size_t rewrite = e.move_size(r, from);
            for (int k = from; k < c && rewrite < jump; ++k) {
                const Cell cell = want[k - 1];
                if (settings_.blank_in_pen(cell, attribute)) {
                    ++rewrite;
                    continue;
                }
                rewrite += e.put_size(attribute, cell, k + 1 < c || writes ? &want[k] : nullptr);
            }
            if (writes && rewrite < jump) rewrite += e.put_size(attribute, want[c - 1], nullptr);
            if (rewrite < jump) {
                e.move_to(r, from);
                rewrite_cells(e, r, from, c, writes, shadow);
                return;
            }
        }
        e.move_to(r, c);
    }

    // Writes columns `from` to `to` - 1 again; with `then_to`, the cell at `to` comes next.
    void rewrite_cells(Emitter& e, int r, int from, int to, bool then_to, std::span<Cell> shadow) const {
        const Cell* want = wanted_row(r);
        for (int k = from; k < to; ++k) {
            // Mostly blanks in the pen's background, which go as the blank in the pen as it stands.
            const Cell cell = want[k - 1];
            if (settings_.blank_in_pen(cell, e.pen.attribute)) {
                shadow[static_cast<std::size_t>(k - 1)] = e.put_blank();
                continue;
            }
            shadow[static_cast<std::size_t>(k - 1)] = e.put(cell, k + 1 < to || then_to ? &want[k] : nullptr);
        }
    }

    const Settings& settings_;
    const ScreenState& screen_;
    // The screen's cells, read once for the frame (the screen stays as it is meanwhile), row
    // by row `stride_` apart.
    const Cell* cells_;
    int stride_;
    int rows_, columns_;
    bool beyond_screen_;
    bool right_edge_is_terminal_edge_;
};

// What goes around a frame's cells: the synchronized-output brackets, the cursor hidden while
// cells are drawn, and the cursor as the screen wants it at the end.
struct Wrapping {
    bool synchronized = false;
    bool hide_first = false;
    std::string_view shape;  // the cursor's shape, when it changes
    bool show_last = false;
    bool hide_last = false;

    std::size_t size() const {
        return (synchronized ? kBeginSynchronized.size() + kEndSynchronized.size() : 0) +
               (hide_first ? kHideCursor.size() : 0) + shape.size() + (show_last ? kShowCursor.size() : 0) +
               (hide_last ? kHideCursor.size() : 0);
    }
};

}  // namespace

// One frame. Choosing weighs the ways that apply by counting their bytes; emitting sends the
// chosen one, bringing the shadow up to date as it goes. The usual frame has only the update,
// which is then sent without being counted first.
static_assert(Renderer::kHandBack.ends_with(kShowCursor), "the hand-back ends in showing the cursor");

class Renderer::FrameBuilder {
public:
    // What every frame and the hand-back are sent by: the terminal's size and the options,
    // with what the renderer made of them.
    static Settings settings_of(const Renderer& renderer) {
        return {renderer.terminal_.rows.value(), renderer.terminal_.columns.value(), renderer.options_, &renderer.glyphs_,
                draws_blocks_as_blanks(renderer.options_, renderer.glyphs_), renderer.ascii_as_is_, &renderer.color_parameters_};
    }

    FrameBuilder(Renderer& renderer, const ScreenState& screen)
        : renderer_(renderer),
          screen_(screen),
          settings_(settings_of(renderer)),
          painter_(settings_, screen),
          visible_(screen.cursor_visible()),
          cursor_row_(std::clamp<int>(screen.display_cursor().row.value(), 1, painter_.rows())),
          cursor_column_(std::clamp<int>(screen.display_cursor().column.value(), 1, painter_.columns())),
          shape_(static_cast<int>(screen.cursor_shape())) {
        if (renderer.shown_geometry_ != screen.geometry()) renderer.known_ = false;
        // Another screen, or a copy, says nothing of what this shadow holds: compare it all.
        stamps_hold_ = renderer.known_ && renderer.drawn_screen_ == screen.identity();
    }

    // The cheapest of the ways that apply.
    Way choose() {
        if (!renderer_.known_) return Way::Repaint;
        if (stamps_hold_) {
            painter_.changed_rows_since(renderer_.drawn_changes_, changed_);
        } else {
            painter_.changed_rows(renderer_.shown_, changed_);
        }
        const std::uint32_t lines = screen_.scroll_count() - renderer_.scroll_count_;
        const bool scrolled = lines >= 1 && lines < static_cast<std::uint32_t>(painter_.scroll_bottom());
        scroll_lines_ = static_cast<int>(lines);
        // A screen cleared to a new background is cheaper drawn anew than erased row by row.
        const bool cleared = painter_.more_changed_than_a_row(renderer_.shown_, changed_);
        if (!scrolled && !cleared) return Way::Update;

        Way best = Way::Update;
        std::size_t best_size = cost(Way::Update);
        for (Way way : {Way::Scroll, Way::ScrollWhole, Way::Repaint}) {
            if ((way == Way::Scroll && !scrolled) || (way == Way::Repaint && !cleared)) continue;
            if (way == Way::ScrollWhole && !(scrolled && painter_.can_scroll_whole())) continue;
            const std::size_t size = cost(way);
            if (size < best_size) {
                best = way;
                best_size = size;
            }
        }
        return best;
    }

    // The bytes of `way`, in the renderer's frame buffer; the renderer's shadow, pen and
    // cursor state follow them.
    std::string_view emit(Way way) {
        Renderer& r = renderer_;
        Emitter e(settings_, r.pen_, Emitter::Mode::Send);
        // The buffer of the frames before, with the room they needed: a frame of the usual
        // size then costs no allocation at all.
        e.bytes() = std::move(r.frame_bytes_);
        e.bytes().clear();
        if (way != Way::Update) e.bytes().room(4096);
        draw(e, way, r.shown_);
        const Wrapping wrapping = wrap(e, way);

        // What goes before the frame's bytes is put in front of them.
        FrameBytes& out = e.bytes();
        std::string_view before;
        if (wrapping.synchronized && wrapping.hide_first) {
            before = kBeginSynchronizedHidden;
        } else if (wrapping.synchronized) {
            before = kBeginSynchronized;
        } else if (wrapping.hide_first) {
            before = kHideCursor;
        }
        if (!before.empty()) out.insert_front(before);
        if (!wrapping.shape.empty()) out += wrapping.shape;
        if (wrapping.show_last) out += kShowCursor;
        if (wrapping.hide_last) out += kHideCursor;
        if (wrapping.synchronized) out += kEndSynchronized;

        // Rows the update left alone are still exactly as wanted.
        painter_.take_wanted(r.shown_, way == Way::Update && r.known_ ? &changed_ : nullptr);
        r.shown_geometry_ = screen_.geometry();
        r.known_ = true;
        r.pen_ = e.pen;
        r.cursor_visible_ = visible_ ? 1 : 0;
        if (visible_) r.cursor_shape_ = shape_;
        r.scroll_count_ = screen_.scroll_count();
        r.drawn_screen_ = screen_.identity();
        r.drawn_changes_ = screen_.changes();
        r.frame_bytes_ = std::move(out);
        return r.frame_bytes_.view();
    }

private:
    // Draws the cells the way says, then puts the cursor in place.
    void draw(Emitter& e, Way way, std::vector<Cell>& shadow) const {
        switch (way) {
        case Way::Update:
            painter_.update(e, shadow, changed_);
            break;
        case Way::Scroll:
        case Way::ScrollWhole:
            painter_.scroll(e, shadow, scroll_lines_, way == Way::ScrollWhole);
            break;
        case Way::Repaint:
            // Unknown to the terminal, a scroll region may still be set.
            painter_.repaint(e, !renderer_.known_, shadow);
            break;
        }
        if (visible_) painter_.place_cursor(e, shadow, cursor_row_, cursor_column_);
    }

    // What the way would send, counted on a copy of the shadow.
    std::size_t cost(Way way) {
        scratch_ = renderer_.shown_;
        Emitter e(settings_, renderer_.pen_, Emitter::Mode::Count);
        draw(e, way, scratch_);
        return e.size() + wrap(e, way).size();
    }

    Wrapping wrap(const Emitter& e, Way way) const {
        const int was_visible = renderer_.cursor_visible_;
        // Typing and erasing at the prompt touch only the cursor's row and arrive in one short
        // write, which the terminal shows whole: hiding the cursor around it would only double
        // the bytes of an echoed character.
        // So do frames that only type on from the cursor, as a line of text and a prompt below it.
        const bool edit_in_place =
            visible_ && was_visible == 1 && (e.stayed_on_row || e.only_typed) && e.size() <= kLargestBareFrame;
        Wrapping w;
        w.hide_first = e.drew && was_visible != 0 && !edit_in_place;
        w.synchronized = renderer_.options_.synchronized_output && (way == Way::Repaint || e.size() > kLargestUnbracketedFrame);
        if (visible_) {
            if (renderer_.cursor_shape_ != shape_) {
                w.shape = screen_.cursor_shape() == CursorShape::HalfBlock ? kBlockCursor : kUnderlineCursor;
            }
            w.show_last = w.hide_first || was_visible != 1;
        } else {
            w.hide_last = !w.hide_first && was_visible != 0;
        }
        return w;
    }

    Renderer& renderer_;
    const ScreenState& screen_;
    const Settings settings_;
    const FramePainter painter_;
    const bool visible_;
    const int cursor_row_, cursor_column_, shape_;
    bool stamps_hold_ = false;
    ChangedRows changed_;
    int scroll_lines_ = 0;
    std::vector<Cell> scratch_;
};

Renderer::Renderer(RendererOptions options) : options_(options) {
    // kHandBack with the cursor style in place of its DECSCUSR 0.
    constexpr std::string_view kDefaultStyle = "\x1b[0 q";
    static_assert(kHandBack.find(kDefaultStyle) != std::string_view::npos, "the hand-back gives back a cursor style");
    const std::size_t at = kHandBack.find(kDefaultStyle);
    hand_back_ = std::string(kHandBack.substr(0, at)) + std::string(kCsi) + std::to_string(std::clamp(options.cursor_style, 0, 6)) +
                 " q" + std::string(kHandBack.substr(at + kDefaultStyle.size()));
    for (std::size_t code = 0; code < glyphs_.size(); ++code) {
        char bytes[3] = {};
        TerminalGlyph& glyph = glyphs_[code];
        glyph.size = static_cast<std::uint8_t>(glyph_bytes(static_cast<std::uint8_t>(code), options.encoding, options.raw_c1_glyphs, bytes));
        std::copy_n(bytes, sizeof bytes, glyph.bytes);
        glyph.repeats = glyph_repeats(options, static_cast<std::uint8_t>(code));
        glyph.letter = !is_blank(static_cast<std::uint8_t>(code)) && code != kFullBlock;
    }
    for (int foreground = 1; foreground >= 0; --foreground) {
        for (int pc_color = 0; pc_color < 16; ++pc_color) {
            Sequence text;
            append_color(text, foreground != 0, pc_color, options.colors);
            ColorParameters& color = color_parameters_[static_cast<std::size_t>((foreground != 0 ? 0 : 16) + pc_color)];
            color.size = static_cast<std::uint8_t>(std::min(text.view().size(), sizeof color.text));
            std::copy_n(text.view().begin(), color.size, color.text);
        }
    }
    ascii_as_is_ = glyphs_[std::size_t{' '}].size == 1 && glyphs_[std::size_t{' '}].bytes[0] == ' ';
    for (std::size_t code = '!'; code <= '~'; ++code) {
        const TerminalGlyph& glyph = glyphs_[code];
        if (glyph.size != 1 || glyph.bytes[0] != static_cast<char>(code) || !glyph.letter || glyph.repeats != glyphs_[std::size_t{'A'}].repeats) {
            ascii_as_is_ = false;
        }
    }
}

void Renderer::set_terminal_size(console::Row rows, console::Column columns) {
    terminal_ = {std::max(console::Row{1}, rows), std::max(console::Column{1}, columns)};
    invalidate();
}

void Renderer::invalidate() {
    known_ = false;
    pen_ = Pen{};
    cursor_visible_ = -1;
    cursor_shape_ = -1;
}

bool Renderer::typed_at_cursor(const ScreenState& screen) {
    // The terminal shows this screen as it was a moment ago, nothing has scrolled, and the
    // cursor stands as it did, in its place and shape.
    const Pen pen = pen_;
    if (!known_ || drawn_screen_ != screen.identity() || shown_geometry_ != screen.geometry() || scroll_count_ != screen.scroll_count() ||
        !screen.cursor_visible() || cursor_visible_ != 1 || cursor_shape_ != static_cast<int>(screen.cursor_shape()) ||
        pen.wrap_pending || pen.attribute < 0 || pen.column < 1) {
        return false;
    }
    const int rows = std::min(screen.rows(), terminal_.rows).value();
    const int columns = std::min(screen.columns(), terminal_.columns).value();
    const console::Position cursor = screen.display_cursor();
    if (cursor.row.value() != pen.row || cursor.column.value() != pen.column + 1 || pen.column + 1 > columns) return false;
    std::array<std::uint8_t, 256> changed;
    if (screen.rows_changed_since(drawn_changes_, console::Row{rows}, changed.data()) != 1 || changed[0] != pen.row) return false;

    // Of its row only the cell under the cursor differs, the cells before it and after it the
    // same to the byte (the libc's compare taking each side in long strides), and it is a
    // letter that starts no run to repeat.
    const Cell* want = screen.cells().data() + static_cast<std::ptrdiff_t>(pen.row - 1) * screen.columns().value();
    Cell* shown = shown_.data() + static_cast<std::ptrdiff_t>(pen.row - 1) * columns;
    const int c = pen.column;
    const auto bytes_of = [](int cells) { return sizeof(Cell) * static_cast<std::size_t>(cells); };
    if (same(shown[c - 1], want[c - 1]) || std::memcmp(shown, want, bytes_of(c - 1)) != 0 ||
        std::memcmp(shown + c, want + c, bytes_of(columns - c)) != 0) {
        return false;
    }
    const Cell cell = want[c - 1];
    const TerminalGlyph& glyph = glyphs_[cell.code];
    if (!glyph.letter || may_start_repeat(glyph, want, c, columns)) return false;

    // The walk would send its colors where they differ, then its glyph, and leave the cursor
    // just after it, shown all along: a frame this small goes without hiding it.
    const Settings settings = FrameBuilder::settings_of(*this);
    Emitter e(settings, pen, Emitter::Mode::Send);
    e.bytes() = std::move(frame_bytes_);
    e.bytes().clear();
    e.set_attribute(drawn_attribute(cell.attribute));
    e.write_glyph(cell.code);
    frame_bytes_ = std::move(e.bytes());
    pen_ = e.pen;
    shown[c - 1] = cell;
    drawn_changes_ = screen.changes();
    return true;
}

std::string_view Renderer::draw(const ScreenState& screen, int bells) {
    // Nearly every key typed at a prompt: one character where the cursor stands.
    if (bells <= 0 && cursor_visible_ == 1 && known_ && typed_at_cursor(screen)) return frame_bytes_.view();
    FrameBuilder builder(*this, screen);
    builder.emit(builder.choose());
    if (bells > 0) frame_bytes_.append(static_cast<std::size_t>(bells), kBell);
    return frame_bytes_.view();
}

std::string Renderer::frame(const ScreenState& screen, int bells) { return std::string(draw(screen, bells)); }

std::string Renderer::finish(const ScreenState& screen) {
    const int rows = std::min(screen.rows(), terminal_.rows).value();
    const int columns = std::min(screen.columns(), terminal_.columns).value();
    return finish_at(console::Row{std::clamp<int>(screen.display_cursor().row.value(), 1, rows)},
                     console::Column{std::clamp<int>(screen.display_cursor().column.value(), 1, columns)});
}

std::string Renderer::finish_at(console::Row row, console::Column column) {
    const Settings settings = FrameBuilder::settings_of(*this);
    Emitter e(settings, Pen{pen_.row, pen_.column, pen_.wrap_pending, -1}, Emitter::Mode::Send);
    e.move_to(std::clamp(row, console::Row{1}, terminal_.rows).value(), std::clamp(column, console::Column{1}, terminal_.columns).value());
    std::string out(e.bytes().view());
    // The hand-back without showing the cursor again where the last frame already shows it.
    const std::string_view hand_back = hand_back_;
    out += cursor_visible_ == 1 ? hand_back.substr(0, hand_back.size() - kShowCursor.size()) : hand_back;

    pen_ = Pen{e.pen.row, e.pen.column, false, -1};  // the terminal's own colors now
    cursor_visible_ = 1;
    cursor_shape_ = -1;
    return out;
}

std::string_view Renderer::hand_back() {
    invalidate();
    return hand_back_;
}

}  // namespace terminal

namespace terminal {

namespace {

constexpr std::string_view kNoticeColors = "\x1b[0;37;40m";  // light gray on black, nothing else
constexpr std::string_view kCursorHome = "\x1b[H";

std::string cursor_to_row_start(std::size_t row) { return std::string(kCsi) + std::to_string(row) + "H"; }

}  // namespace

std::string too_small_notice(Renderer& renderer, const std::vector<std::string>& lines) {
    std::string out;
    out += kHideCursor;
    out += kNoticeColors;
    out += kEraseDisplay;
    out += kCursorHome;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += cursor_to_row_start(i + 1);
        out += lines[i];
    }
    renderer.invalidate();
    return out;
}

}  // namespace terminal
