/*
 * Bytes fed to a TermScreen go through libvterm's parser, and the resulting screen is read back as
 * cells, a cursor position or a whole Frame. Rows and columns count from 1 here and from 0 in
 * libvterm; cell() and the cursor getters convert between the two. Cursor visibility arrives by
 * callback while bytes are parsed and is remembered in the object, whereas glyphs, colors and
 * position are queried from libvterm on demand. The free functions compare two Frames cell by cell
 * and give the difference in UTF-8 bytes or in cells.
 */
#include "term_screen.h"

#include <vterm.h>

#include "terminal/cp437.h"

namespace bench {

namespace {

int on_set_property(VTermProp property, VTermValue* value, void* user) {
    if (property == VTERM_PROP_CURSORVISIBLE) static_cast<TermScreen*>(user)->set_cursor_visible(value->boolean != 0);
    return 1;
}

// The entries are matched by position, so their order must follow libvterm's struct. libvterm
// keeps the pointer, hence a table with static lifetime.
const VTermScreenCallbacks kCallbacks = {
    nullptr,          // damage
    nullptr,          // moverect
    nullptr,          // movecursor
    on_set_property,  // settermprop
    nullptr,          // bell
    nullptr,          // resize
    nullptr,          // sb_pushline
    nullptr,          // sb_popline
};

// The default test comes first because libvterm marks a default color with a flag of its own,
// beside the color's type. Mapping defaults to 7 and 0 makes an untouched cell equal to one
// explicitly set to 7 on 0.
int palette_index(const VTermColor& color, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) return foreground ? 7 : 0;
    if (VTERM_COLOR_IS_INDEXED(&color)) return color.indexed.idx;
    return -1;  // a direct color: neither renderer sends one on a 16-color terminal
}

}  // namespace

std::size_t utf8_length(char32_t glyph) {
    if (glyph < 0x80) return 1;
    if (glyph < 0x800) return 2;
    if (glyph < 0x10000) return 3;
    return 4;
}

std::string Frame::row_text(int row) const {
    std::string out;
    for (int c = 1; c <= kColumns; ++c) terminal::append_utf8(out, at(row, c).glyph);
    return out;
}

std::size_t changed_cell_bytes(const Frame& before, const Frame& after) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < after.cells.size(); ++i) {
        if (!looks_same(before.cells[i], after.cells[i])) bytes += utf8_length(after.cells[i].glyph);
    }
    return bytes;
}

std::size_t changed_content_bytes(const Frame& before, const Frame& after) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < after.cells.size(); ++i) {
        if (after.cells[i].glyph != U' ' && !looks_same(before.cells[i], after.cells[i])) bytes += utf8_length(after.cells[i].glyph);
    }
    return bytes;
}

int changed_cells(const Frame& before, const Frame& after) {
    int changed = 0;
    for (std::size_t i = 0; i < after.cells.size(); ++i) {
        if (!looks_same(before.cells[i], after.cells[i])) ++changed;
    }
    return changed;
}

TermScreen::TermScreen(int rows, int columns) : rows_(rows), columns_(columns) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    // Registered before the reset, so that the properties the reset sets reach on_set_property
    // too. libvterm holds `this` from here on, so the object must stay at its address.
    vterm_screen_set_callbacks(screen_, &kCallbacks, this);
    vterm_screen_reset(screen_, 1);
}

TermScreen::~TermScreen() { vterm_free(vt_); }

void TermScreen::feed(std::string_view bytes) {
    if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

Cell TermScreen::cell(int row, int column) const {
    VTermScreenCell raw{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
    Cell cell;
    cell.glyph = raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]);
    cell.foreground = palette_index(raw.fg, true);
    cell.background = palette_index(raw.bg, false);
    cell.blink = raw.attrs.blink != 0;
    // Swapped after the defaults are resolved: a default cell in reverse becomes 0 on 7, equal to
    // one drawn in those colors directly.
    if (raw.attrs.reverse) std::swap(cell.foreground, cell.background);
    return cell;
}

int TermScreen::cursor_row() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row + 1;
}

int TermScreen::cursor_column() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col + 1;
}

std::string TermScreen::row_text(int row) const {
    std::string out;
    for (int c = 1; c <= columns_; ++c) terminal::append_utf8(out, cell(row, c).glyph);
    return out;
}

Frame TermScreen::frame() const {
    Frame f;
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kColumns; ++c) f.cells[static_cast<std::size_t>((r - 1) * kColumns + c - 1)] = cell(r, c);
    }
    f.cursor_row = cursor_row();
    f.cursor_column = cursor_column();
    f.cursor_visible = cursor_visible_;
    return f;
}

}  // namespace bench
