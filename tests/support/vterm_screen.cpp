// The libvterm screen (see vterm_screen.h).
#include "support/vterm_screen.h"

#include <array>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include <vterm.h>

#include "terminal/cp437.h"

namespace testing_support {

namespace {

// The PC color text modes' palette, in PC order.
constexpr std::array<Rgb, 16> kPcPalette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

// libvterm computes its own cube and ramp for 16-255, on other levels than xterm's; what a
// test should hold output against is what common terminals paint, so those come from here.
Rgb xterm_palette_entry(int index) {
    // Entries 16-231 form the cube, with i = 36 * red + 6 * green + blue, each a step from 0 to 5.
    // For index 196, i is 180: 180 / 36 = 5, 30 % 6 = 0 and 180 % 6 = 0, so the color is 255, 0,
    // 0. The index must be at least 16, since a smaller one would make i negative; palette_rgb
    // sends only such indexes here.
    if (index < 232) {
        static constexpr std::array<std::uint8_t, 6> kLevels = {0, 95, 135, 175, 215, 255};
        int i = index - 16;
        return {kLevels[static_cast<std::size_t>(i / 36)], kLevels[static_cast<std::size_t>(i / 6 % 6)],
                kLevels[static_cast<std::size_t>(i % 6)]};
    }
    // The gray ramp starts at 8 and rises by 10: index 232 gives 8 and index 255 gives 8 + 230 =
    // 238, so the level always fits a byte.
    auto level = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {level, level, level};
}


bool is_blank_code(std::uint8_t code) { return code == 0 || code == ' '; }
constexpr std::uint8_t kFullBlock = 219;  // code page 437's full block

// The default color is tested first because convert() in cell() gives it index -1 too, and it
// would otherwise be printed like a color set by RGB.
std::string describe_color(const TerminalColor& color) {
    char buffer[64];
    if (color.is_default) {
        std::snprintf(buffer, sizeof buffer, "default");
    } else if (color.index >= 0) {
        std::snprintf(buffer, sizeof buffer, "index %d (#%02X%02X%02X)", color.index, color.rgb.r,
                      color.rgb.g, color.rgb.b);
    } else {
        std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", color.rgb.r, color.rgb.g, color.rgb.b);
    }
    return buffer;
}

}  // namespace

// The C callbacks of libvterm, with access to the screen object they report to.
struct VtermCallbacks {
    // Which member of the value union is valid depends on the property: a number for the cursor
    // shape, a boolean for the other three handled here. Properties without a field are passed
    // over, and returning 1 tells libvterm that the change was taken.
    static int settermprop(VTermProp prop, VTermValue* value, void* user) {
        auto* self = static_cast<VtermScreen*>(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE: self->cursor_visible_ = value->boolean != 0; break;
        case VTERM_PROP_CURSORBLINK: self->cursor_blink_ = value->boolean != 0; break;
        case VTERM_PROP_ALTSCREEN: self->alternate_screen_ = value->boolean != 0; break;
        case VTERM_PROP_CURSORSHAPE:
            switch (value->number) {
            case VTERM_PROP_CURSORSHAPE_UNDERLINE: self->cursor_shape_ = TerminalCursorShape::Underline; break;
            case VTERM_PROP_CURSORSHAPE_BAR_LEFT: self->cursor_shape_ = TerminalCursorShape::Bar; break;
            default: self->cursor_shape_ = TerminalCursorShape::Block; break;
            }
            break;
        default: break;
        }
        return 1;
    }
    static int bell(void* user) {
        ++static_cast<VtermScreen*>(user)->bells_;
        return 1;
    }
    // Appends rather than replaces, as one answer may arrive in several pieces and several answers
    // may gather before take_replies() collects them.
    static void output(const char* bytes, std::size_t length, void* user) {
        static_cast<VtermScreen*>(user)->replies_.append(bytes, length);
    }
};

namespace {

// The entries are matched to the library's struct by position, so their order must stay that of
// VTermScreenCallbacks. The table is static because libvterm keeps the pointer to it, not a copy.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr,                        // damage
    nullptr,                        // moverect
    nullptr,                        // movecursor
    &VtermCallbacks::settermprop,   // settermprop
    &VtermCallbacks::bell,          // bell
    nullptr,                        // resize
    nullptr,                        // sb_pushline
    nullptr,                        // sb_popline
};

}  // namespace

// The order of the calls matters. UTF-8 mode and the callbacks are set before the reset, so that
// the reset starts with the right encoding and the cursor properties it reports reach this object.
// libvterm keeps `this` as the callbacks' user pointer, so the object must stay at its address.
VtermScreen::VtermScreen(int rows, int columns, bool alternate_screen) : rows_(rows), columns_(columns) {
    vt_ = vterm_new(rows, columns);
    if (vt_ == nullptr) throw std::runtime_error("libvterm could not make a terminal");
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &VtermCallbacks::output, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, alternate_screen ? 1 : 0);
    vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
    vterm_screen_reset(screen_, 1);
    // Worked out once, because each search goes through 240 palette entries and color_shows may be
    // asked about every cell of a screen.
    for (int pc = 0; pc < 16; ++pc) nearest_to_pc_[static_cast<std::size_t>(pc)] = nearest_palette_index(pc_rgb(pc));
}

// Freeing the terminal also frees the screen obtained from it, so screen_ needs no release of its
// own.
VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::feed(std::string_view bytes) {
    // libvterm takes a character cut between two writes for two broken ones: the first part
    // of a UTF-8 sequence that the bytes end in waits for the rest, as a terminal's reads
    // would join them.
    std::string joined = unfinished_ + std::string(bytes);
    unfinished_.clear();
    std::size_t start = joined.size();
    while (start > 0 && joined.size() - start < 3 && (static_cast<unsigned char>(joined[start - 1]) & 0xC0) == 0x80) --start;
    if (start > 0) {
        const auto lead = static_cast<unsigned char>(joined[start - 1]);
        const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
        if (length > joined.size() - (start - 1)) {
            unfinished_ = joined.substr(start - 1);
            joined.resize(start - 1);
        }
    }
    if (!joined.empty()) vterm_input_write(vt_, joined.data(), joined.size());
}

// No resize callback is registered, so the size kept here is updated by hand; cell() checks its
// bounds against it and the row readers take their width from it.
void VtermScreen::resize(int rows, int columns) {
    vterm_set_size(vt_, rows, columns);
    rows_ = rows;
    columns_ = columns;
}

// The swap leaves replies_ empty, so the next call returns only what the terminal answered after
// this one.
std::string VtermScreen::take_replies() {
    std::string replies;
    replies.swap(replies_);
    return replies;
}

TerminalCell VtermScreen::cell(int row, int column) const {
    if (row < 1 || row > rows_ || column < 1 || column > columns_) {
        throw std::out_of_range("VtermScreen::cell outside the terminal");
    }
    // libvterm counts rows and columns from 0, hence the minus 1 on both.
    VTermScreenCell raw{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);

    TerminalCell cell;
    // The characters end at the first 0 or, in a completely filled cell, at the array's end. The
    // text is never left empty, so front() below has a character to return.
    int length = 0;
    while (length < VTERM_MAX_CHARS_PER_CELL && raw.chars[length] != 0) ++length;
    if (length == 0) {
        cell.text = U" ";
    } else {
        cell.text.assign(raw.chars, raw.chars + length);
    }
    cell.glyph = cell.text.front();

    // The default mark is a flag beside the color's own kind, so a default color can carry an
    // index or an RGB value as well. Its rgb is still filled in, but the index is put back to -1
    // last, so that no comparison by index can match it. Indexed colors go through palette_rgb to
    // get xterm's levels for 16-255.
    auto convert = [this](VTermColor color) {
        TerminalColor out;
        out.is_default = (color.type & VTERM_COLOR_DEFAULT_MASK) != 0;
        if (VTERM_COLOR_IS_INDEXED(&color)) {
            out.index = color.indexed.idx;
            out.rgb = palette_rgb(out.index);
        } else {
            out.rgb = {color.rgb.red, color.rgb.green, color.rgb.blue};
        }
        if (out.is_default) out.index = -1;
        return out;
    };
    cell.foreground = convert(raw.fg);
    cell.background = convert(raw.bg);
    cell.blink = raw.attrs.blink != 0;
    cell.bold = raw.attrs.bold != 0;
    // Reverse is reported only as a flag: foreground and background stay as they were set, and a
    // caller that wants the colors as painted swaps them.
    cell.reverse = raw.attrs.reverse != 0;
    cell.underline = raw.attrs.underline != 0;
    return cell;
}

namespace {

// The text of one libvterm cell: a blank for an empty one, nothing for the cell right of a
// double-width character, which holds no character of its own.
void append_cell_text(std::string& text, const VTermScreenCell& raw) {
    // The all-ones value marks the right half of a wide character. It is tested before anything
    // else because it is no code point and must not reach append_utf8.
    if (raw.chars[0] == std::numeric_limits<std::uint32_t>::max()) return;
    if (raw.chars[0] == 0) {
        text += ' ';
        return;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) {
        terminal::append_utf8(text, static_cast<char32_t>(raw.chars[i]));
    }
}

}  // namespace

// Columns line up on the screen but not in bytes: a ║ takes three bytes of UTF-8, so an offset
// into this string is a column only while the text before it is ASCII.
std::string VtermScreen::row_text(int row) const {
    std::string text;
    for (int column = 1; column <= columns_; ++column) {
        VTermScreenCell raw{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
        append_cell_text(text, raw);
    }
    return text;
}

// Each row is searched by itself, so text that wraps onto the next row is not found.
bool VtermScreen::contains(std::string_view text) const {
    for (int row = 1; row <= rows_; ++row) {
        if (row_text(row).find(text) != std::string::npos) return true;
    }
    return false;
}

// Asked from libvterm's state layer each time, as no movecursor callback keeps a copy; the result
// is made 1-based.
int VtermScreen::cursor_row() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row + 1;
}

int VtermScreen::cursor_column() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col + 1;
}

// The table swaps bits 0 and 2 and leaves bit 1, green, in place; bit 3, the bright half, is
// carried over. PC 12 gives 8 + kOrder[4] = 9, and PC 6 gives 3.
int VtermScreen::ansi_index_for_pc(int pc_color) {
    static constexpr std::array<int, 8> kOrder = {0, 4, 2, 6, 1, 5, 3, 7};
    return (pc_color & 8) + kOrder[static_cast<std::size_t>(pc_color & 7)];
}

Rgb VtermScreen::pc_rgb(int pc_color) { return kPcPalette[static_cast<std::size_t>(pc_color & 15)]; }

Rgb VtermScreen::palette_rgb(int index) const {
    if (index >= 16) return xterm_palette_entry(index);
    VTermColor color;
    vterm_color_indexed(&color, static_cast<std::uint8_t>(index));
    vterm_screen_convert_color_to_rgb(screen_, &color);
    return {color.rgb.red, color.rgb.green, color.rgb.blue};
}

// Compares squared distances, and on a tie the lower index wins. PC 7 (170, 170, 170) is 75 away
// from cube entry 145 (all 175) but only 12 from gray 248 (all 168), so the result is 248.
int VtermScreen::nearest_palette_index(Rgb rgb) const {
    int best = 16;
    long best_distance = std::numeric_limits<long>::max();
    for (int index = 16; index < 256; ++index) {
        Rgb entry = palette_rgb(index);
        long dr = entry.r - rgb.r, dg = entry.g - rgb.g, db = entry.b - rgb.b;
        long distance = dr * dr + dg * dg + db * db;
        if (distance < best_distance) {
            best_distance = distance;
            best = index;
        }
    }
    return best;
}

bool VtermScreen::color_shows(const TerminalColor& color, int pc_color, terminal::ColorMode mode) const {
    if (color.is_default) return false;
    switch (mode) {
    case terminal::ColorMode::Ansi16: return color.index == ansi_index_for_pc(pc_color);
    case terminal::ColorMode::Palette256: return color.index == nearest_to_pc_[static_cast<std::size_t>(pc_color & 15)];
    // The color must have been set by RGB: a palette entry that happens to have the same RGB does
    // not count.
    case terminal::ColorMode::TrueColor: return color.index < 0 && color.rgb == pc_rgb(pc_color);
    }
    return false;
}

bool VtermScreen::cell_shows(int row, int column, std::uint8_t code, std::uint8_t attribute,
                             terminal::ColorMode mode) const {
    TerminalCell shown = cell(row, column);
    if (shown.bold || shown.reverse || shown.underline) return false;
    if (shown.blink != console::attribute_blinks(attribute)) return false;
    // Only a steady blank takes this way, and the attribute's background plays no part in it. A
    // cell that really holds the block glyph goes on to the full comparison below.
    if (code == kFullBlock && !shown.blink && shown.text == U" ") {
        return color_shows(shown.background, console::attribute_foreground(attribute), mode);
    }
    if (!color_shows(shown.background, console::attribute_background(attribute), mode)) return false;
    if (is_blank_code(code)) return shown.text == U" ";
    // The whole text is compared, so a combining mark on the right glyph also fails.
    return shown.text == std::u32string(1, terminal::cp437_to_unicode(code)) &&
           color_shows(shown.foreground, console::attribute_foreground(attribute), mode);
}

bool VtermScreen::shows_full_block(int row, int column, int pc_color, terminal::ColorMode mode) const {
    const TerminalCell shown = cell(row, column);
    if (shown.bold || shown.reverse || shown.underline || shown.blink) return false;
    if (shown.text == U" ") return color_shows(shown.background, pc_color, mode);
    // The cell's background is not checked here, because the glyph covers it.
    return shown.text == U"\u2588" && color_shows(shown.foreground, pc_color, mode);
}

std::string VtermScreen::seen_row_text(int row, int pc_background, terminal::ColorMode mode) const {
    std::string text;
    for (int column = 1; column <= columns_; ++column) {
        VTermScreenCell raw{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
        if (raw.chars[0] == std::numeric_limits<std::uint32_t>::max()) continue;
        const TerminalCell shown = cell(row, column);
        // color_shows is false for the default color, so a cell never written to, with its default
        // background, also reads as a full block, even on PC black.
        if (shown.text == U" " && !shown.blink && !color_shows(shown.background, pc_background, mode)) {
            terminal::append_utf8(text, U'\u2588');
            continue;
        }
        append_cell_text(text, raw);
    }
    return text;
}

std::string VtermScreen::describe(int row, int column) const {
    TerminalCell shown = cell(row, column);
    std::string text;
    // The characters are gathered in a string because a cell can hold several; the fixed buffer
    // takes only the numbers.
    for (char32_t c : shown.text) terminal::append_utf8(text, c);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "(%d,%d) U+%04X '", row, column, static_cast<unsigned>(shown.glyph));
    std::string out = buffer;
    out += text + "' fg " + describe_color(shown.foreground) + " bg " + describe_color(shown.background);
    if (shown.blink) out += " blink";
    if (shown.bold) out += " bold";
    if (shown.reverse) out += " reverse";
    if (shown.underline) out += " underline";
    return out;
}

namespace {

// The first `limit` characters of UTF-8 text, and an ellipsis when there were more.
std::string cut_to(const std::string& text, std::size_t limit) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (characters++ == limit) return text.substr(0, i) + "\u2026";
    }
    return text;
}

}  // namespace

std::string screen_rows(const VtermScreen& screen) {
    constexpr std::size_t kLongest = 190;  // of a row's text, with its number in front
    int last = screen.rows();
    auto text_of = [&](int row) {
        std::string text = screen.row_text(row);
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    };
    while (last > 1 && text_of(last).empty()) --last;
    std::string out;
    for (int row = 1; row <= last; ++row) {
        char number[16];
        std::snprintf(number, sizeof number, "%3d|", row);
        out += number + cut_to(text_of(row), kLongest) + "\n";
    }
    if (last < screen.rows()) out += "    (rows " + std::to_string(last + 1) + " to " + std::to_string(screen.rows()) + " empty)\n";
    out += "    cursor at row " + std::to_string(screen.cursor_row()) + ", column " + std::to_string(screen.cursor_column()) +
           (screen.cursor_visible() ? ", shown" : ", hidden") + "\n";
    return out;
}

std::string describe(terminal::ColorMode mode) {
    switch (mode) {
    case terminal::ColorMode::Ansi16: return "16 colors (SGR 30-37, 90-97)";
    case terminal::ColorMode::Palette256: return "256 colors (the palette's cube and gray ramp)";
    case terminal::ColorMode::TrueColor: return "24-bit colors";
    }
    return "an unknown color mode";
}

}  // namespace testing_support
