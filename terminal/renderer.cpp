#include "terminal/renderer.h"

#include <algorithm>
#include <array>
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
constexpr std::string_view kEraseDisplay = "\x1b[2J";
constexpr std::string_view kEraseToLineEnd = "\x1b[K";
// The final bytes of the sequences that take a count, CSI n <final>.
constexpr char kEraseCharacters = 'X';  // n cells from the cursor, which stays
constexpr char kCursorUp = 'A';
constexpr char kCursorDown = 'B';
constexpr char kCursorForward = 'C';
constexpr char kCursorBack = 'D';
constexpr char kCursorPosition = 'H';  // CSI row ; column H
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

// Frames longer than this are bracketed as synchronized output, so that the terminal shows
// them whole. The brackets cost 16 bytes; a shorter frame is taken in by the terminal in one
// read anyway, and a typed character goes out bare.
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

// Two cells look alike on the terminal: a blank shows no foreground, so only its background
// and blink count.
bool looks_same(Cell shown, Cell wanted) {
    if (shown == wanted) return true;
    return is_blank(shown.code) && is_blank(wanted.code) &&
           (shown.attribute & 0xF0) == (wanted.attribute & 0xF0);
}

void append_number(std::string& out, int n) { out += std::to_string(n); }

void append_color(std::string& out, bool foreground, int pc_color, ColorMode mode) {
    switch (mode) {
    case ColorMode::Ansi16:
        if (foreground) {
            append_number(out, ((pc_color & 8) != 0 ? 90 : 30) + kAnsiOrder[static_cast<std::size_t>(pc_color & 7)]);
        } else {
            append_number(out, 40 + kAnsiOrder[static_cast<std::size_t>(pc_color & 7)]);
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
// that is shorter than starting over from a reset.
std::string select_graphic_rendition(int from, int to, ColorMode mode) {
    auto fg = [](int a) { return attribute_foreground(static_cast<std::uint8_t>(a)); };
    auto bg = [](int a) { return attribute_background(static_cast<std::uint8_t>(a)); };
    auto blink = [](int a) { return attribute_blinks(static_cast<std::uint8_t>(a)); };

    std::string full(kCsi);
    full += "0;";
    append_color(full, true, fg(to), mode);
    full += ';';
    append_color(full, false, bg(to), mode);
    if (blink(to)) full += ";5";
    full += 'm';
    if (from < 0) return full;

    std::string changes(kCsi);
    bool first = true;
    auto separate = [&] {
        if (!first) changes += ';';
        first = false;
    };
    if (fg(from) != fg(to)) {
        separate();
        append_color(changes, true, fg(to), mode);
    }
    if (bg(from) != bg(to)) {
        separate();
        append_color(changes, false, bg(to), mode);
    }
    if (blink(from) != blink(to)) {
        separate();
        changes += blink(to) ? "5" : "25";
    }
    changes += 'm';
    return changes.size() <= full.size() ? changes : full;
}

std::string csi_sequence(int n, char final_byte) {
    std::string out(kCsi);
    if (n != 1) append_number(out, n);
    out += final_byte;
    return out;
}

std::string cursor_position(int row, int column) {
    std::string out(kCsi);
    if (row != 1 || column != 1) append_number(out, row);
    if (column != 1) {
        out += ';';
        append_number(out, column);
    }
    out += kCursorPosition;
    return out;
}

std::string set_scroll_region(int top, int bottom) {
    std::string out(kCsi);
    append_number(out, top);
    out += ';';
    append_number(out, bottom);
    out += kSetScrollRegion;
    return out;
}

// What the renderer believes of the terminal's cursor and pen.
struct Pen {
    int row = 0, column = 0;  // 0: unknown
    bool wrap_pending = false;  // row known; the cursor waits past the last column
    int attribute = -1;         // -1: unknown
    bool at(int r, int c) const { return !wrap_pending && row == r && column == c; }
};

struct Settings {
    int term_rows;
    int term_columns;
    RendererOptions options;
};

// Appends terminal bytes and follows their effect on the pen.
class Emitter {
public:
    Emitter(const Settings& settings, Pen pen) : pen(pen), settings_(&settings) {}

    // A scratch copy for costing an alternative.
    Emitter fork() const { return Emitter(*settings_, pen); }
    void adopt(const Emitter& branch) {
        out += branch.out;
        pen = branch.pen;
        drew = drew || branch.drew;
        stayed_on_row = stayed_on_row && branch.stayed_on_row;
    }

    void set_attribute(int attribute) {
        if (pen.attribute == attribute) return;
        out += select_graphic_rendition(pen.attribute, attribute, settings_->options.colors);
        pen.attribute = attribute;
    }

    // Writes a cell at the cursor and returns it as the terminal now shows it.
    Cell put(Cell cell) {
        // A blank's foreground is never seen: keep the pen's if only that differs.
        if (is_blank(cell.code) && pen.attribute >= 0 && (pen.attribute & 0xF0) == (cell.attribute & 0xF0)) {
            cell.attribute = static_cast<std::uint8_t>(pen.attribute);
        }
        set_attribute(cell.attribute);
        append_glyph(out, cell.code, settings_->options.encoding);
        drew = true;
        if (pen.column >= settings_->term_columns) {
            pen.wrap_pending = true;
            pen.column = 0;
            stayed_on_row = false;
        } else {
            ++pen.column;
        }
        return cell;
    }

    // Erases from the cursor to the end of the terminal's row in `blank`'s background and
    // returns the cell the erased ones now are.
    Cell erase_to_line_end(Cell blank) {
        set_erase_background(blank);
        out += kEraseToLineEnd;
        drew = true;
        return erased_cell();
    }

    // Erases `count` cells from the cursor on; the cursor stays.
    Cell erase_characters(int count, Cell blank) {
        set_erase_background(blank);
        out += csi_sequence(count, kEraseCharacters);
        drew = true;
        return erased_cell();
    }

    void move_to(int row, int column) {
        if (pen.at(row, column)) return;
        out += move_sequence(row, column);
        if (pen.wrap_pending || pen.row != row) stayed_on_row = false;
        pen.row = row;
        pen.column = column;
        pen.wrap_pending = false;
    }

    void raw(std::string_view bytes) {
        out += bytes;
        stayed_on_row = false;
    }

    std::string out;
    Pen pen;
    bool drew = false;   // cells were written, erased or scrolled
    bool stayed_on_row = true;  // the cursor never left the row it started on

private:
    // Erasing paints the pen's background, so that must be the blank's. Some terminals
    // also give erased cells the pen's blink and others do not: erase with a steady pen.
    void set_erase_background(Cell blank) {
        if (pen.attribute < 0 || (pen.attribute & 0xF0) != (blank.attribute & 0x70)) {
            int foreground = pen.attribute >= 0 ? pen.attribute & 0x0F : blank.attribute & 0x0F;
            set_attribute((blank.attribute & 0x70) | foreground);
        }
    }
    Cell erased_cell() const { return Cell{' ', static_cast<std::uint8_t>(pen.attribute & 0x7F)}; }

    // The cheapest way from the pen to (row, column). A line feed is only used where the
    // cursor is to land in column 1, so that a terminal which adds a carriage return to
    // every line feed ends up in the same place.
    std::string move_sequence(int row, int column) const {
        std::string best = cursor_position(row, column);
        auto consider = [&best](std::string candidate) {
            if (candidate.size() < best.size()) best = std::move(candidate);
        };
        if (pen.row == 0) return best;

        auto vertical = [&](bool line_feeds_allowed) {
            std::string out;
            int down = row - pen.row;
            if (down > 0) {
                std::string by_csi = csi_sequence(down, kCursorDown);
                if (line_feeds_allowed && down <= static_cast<int>(by_csi.size())) {
                    out.append(static_cast<std::size_t>(down), kLineFeed);
                } else {
                    out += by_csi;
                }
            } else if (down == -1) {
                out += kReverseIndex;
            } else if (down < 0) {
                out += csi_sequence(-down, kCursorUp);
            }
            return out;
        };

        if (!pen.wrap_pending && pen.column > 0) {
            std::string horizontal;
            if (column > pen.column) horizontal = csi_sequence(column - pen.column, kCursorForward);
            if (column < pen.column) {
                horizontal = csi_sequence(pen.column - column, kCursorBack);
                std::size_t steps = static_cast<std::size_t>(pen.column - column);
                if (steps < horizontal.size()) horizontal.assign(steps, kBackspace);
            }
            consider(vertical(pen.column == 1 && column == 1) + horizontal);
        }
        std::string from_first_column(1, kCarriageReturn);
        from_first_column += vertical(true);
        if (column > 1) from_first_column += csi_sequence(column - 1, kCursorForward);
        consider(std::move(from_first_column));
        return best;
    }

    const Settings* settings_;
};

// One way of bringing the terminal up to date, complete with the shadow it leaves (held by
// the caller, so that the usual frame, a plain update, works on the shadow in place).
struct Plan {
    Emitter emitter;
    std::vector<Cell>* shadow;
    bool repaint = false;
};

// Which rows of a shadow already hold exactly the wanted cells.
using CleanRows = std::array<bool, 256>;

class FramePainter {
public:
    FramePainter(const Settings& settings, const ScreenState& screen)
        : settings_(settings),
          screen_(screen),
          rows_(std::min<int>(screen.rows().value(), settings.term_rows)),
          columns_(std::min<int>(screen.columns().value(), settings.term_columns)),
          beyond_screen_(settings.term_rows > screen.rows().value() || settings.term_columns > screen.columns().value()),
          right_edge_is_terminal_edge_(columns_ == settings.term_columns) {}

    int rows() const { return rows_; }
    int columns() const { return columns_; }

    Cell wanted(int row, int column) const { return screen_.at(console::Row{row}, console::Column{column}); }

    // Whether the terminal's row holds exactly the wanted cells. Most rows of most frames do,
    // and skipping them is what lets a frame cost little more than its changes.
    bool row_unchanged(const std::vector<Cell>& shadow, int r) const {
        static_assert(std::has_unique_object_representations_v<Cell>, "cells are compared as bytes");
        return std::memcmp(shadow.data() + index(r, 1), screen_.row_cells(console::Row{r}).data(), sizeof(Cell) * static_cast<std::size_t>(columns_)) == 0;
    }

    CleanRows clean_rows(const std::vector<Cell>& shadow) const {
        CleanRows clean{};
        for (int r = 1; r <= rows_; ++r) clean[static_cast<std::size_t>(r)] = row_unchanged(shadow, r);
        return clean;
    }

    // Makes the shadow hold the wanted cell wherever the terminal already shows it: a blank
    // whose unseen foreground differs is the same to the eye, and from now on the same in
    // bytes. Rows in `clean` are known to be so already.
    void adopt_lookalikes(std::vector<Cell>& shadow, const CleanRows* clean) const {
        for (int r = 1; r <= rows_; ++r) {
            if (clean != nullptr ? (*clean)[static_cast<std::size_t>(r)] : row_unchanged(shadow, r)) continue;
            for (int c = 1; c <= columns_; ++c) {
                Cell& shown = shadow[index(r, c)];
                if (looks_same(shown, wanted(r, c))) shown = wanted(r, c);
            }
        }
    }

    int changed_cells(const std::vector<Cell>& shadow, const CleanRows& clean) const {
        int changed = 0;
        for (int r = 1; r <= rows_; ++r) {
            if (clean[static_cast<std::size_t>(r)]) continue;
            for (int c = 1; c <= columns_; ++c) {
                if (!looks_same(shadow[index(r, c)], wanted(r, c))) ++changed;
            }
        }
        return changed;
    }

    // Everything drawn from a blank terminal.
    Plan repaint(Pen pen, bool reset_scroll_region, std::vector<Cell>& shadow) const {
        Plan plan{Emitter(settings_, pen), &shadow, true};
        Emitter& e = plan.emitter;
        if (reset_scroll_region) {
            e.raw(kResetScrollRegion);
            e.pen = Pen{1, 1, false, e.pen.attribute};
        }
        int blank = erase_attribute();
        e.set_attribute(blank);
        e.raw(kEraseDisplay);
        e.drew = true;
        shadow.assign(static_cast<std::size_t>(rows_ * columns_), Cell{' ', static_cast<std::uint8_t>(blank)});
        paint(e, shadow, nullptr);
        return plan;
    }

    // The cells that differ from what the terminal shows, which `shadow` holds; it is brought
    // up to date in place. `clean` tells its rows that need nothing.
    Plan update(Pen pen, std::vector<Cell>& shadow, const CleanRows& clean) const {
        Plan plan{Emitter(settings_, pen), &shadow, false};
        paint(plan.emitter, shadow, &clean);
        return plan;
    }

    // The terminal's print-window rows scrolled up by `lines`, then the cells that still differ.
    // Rows below the window never move: a scroll region keeps them out.
    // `shadow` holds what the terminal shows, and is changed in place.
    Plan scroll(Pen pen, std::vector<Cell>& shadow, int lines) const {
        Plan plan{Emitter(settings_, pen), &shadow, false};
        Emitter& e = plan.emitter;
        int bottom = scroll_bottom();
        bool region = bottom < settings_.term_rows;
        if (region) {
            e.raw(set_scroll_region(1, bottom));
            e.pen = Pen{1, 1, false, e.pen.attribute};
        }
        int fill = scroll_fill_attribute(e.pen.attribute);
        e.set_attribute(fill);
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
        paint(e, shadow, nullptr);
        return plan;
    }

    // Puts the terminal's cursor where the console's stands, writing the few cells before it
    // again where that is cheaper than moving.
    void place_cursor(Plan& plan, int r, int c) const {
        Emitter& e = plan.emitter;
        if (e.pen.at(r, c)) return;
        int from = e.pen.column;
        if (!e.pen.wrap_pending && e.pen.row == r && from > 0 && from < c && c - from <= kLongestRewrite) {
            Emitter jump = e.fork();
            jump.move_to(r, c);
            Emitter rewrite = e.fork();
            for (int k = from; k < c; ++k) rewrite.put(wanted(r, k));
            if (rewrite.out.size() < jump.out.size()) {
                for (int k = from; k < c; ++k) (*plan.shadow)[index(r, k)] = e.put(wanted(r, k));
                return;
            }
        }
        e.move_to(r, c);
    }

    // The last terminal row that scrolls with the print window.
    int scroll_bottom() const { return std::min<int>(screen_.window_bottom().value(), rows_); }

private:
    std::size_t index(int row, int column) const {
        return static_cast<std::size_t>((row - 1) * columns_ + (column - 1));
    }

    // The pen for clearing the terminal: black wherever the terminal shows more than the
    // screen, otherwise the background most of the screen's blanks have.
    int erase_attribute() const {
        std::array<int, 8> backgrounds{};
        std::array<int, 128> attributes{};
        for (int r = 1; r <= rows_; ++r) {
            for (int c = 1; c <= columns_; ++c) {
                Cell cell = wanted(r, c);
                if (attribute_blinks(cell.attribute)) continue;
                if (is_blank(cell.code)) ++backgrounds[attribute_background(cell.attribute)];
                ++attributes[cell.attribute];
            }
        }
        int background = 0;
        if (!beyond_screen_) {
            background = static_cast<int>(std::max_element(backgrounds.begin(), backgrounds.end()) - backgrounds.begin());
        }
        int best = (background << 4) | 7;
        for (int foreground = 0; foreground < 16; ++foreground) {
            int attribute = (background << 4) | foreground;
            if (attributes[static_cast<std::size_t>(attribute)] > attributes[static_cast<std::size_t>(best)]) best = attribute;
        }
        return best;
    }

    // The pen the scrolled-in rows are blanked with: that of the window's last row where it
    // ends blank, which is how the console scrolls them in.
    int scroll_fill_attribute(int pen_attribute) const {
        Cell corner = wanted(scroll_bottom(), columns_);
        int fill = pen_attribute >= 0 ? (pen_attribute & 0x7F) : 0x07;
        if (is_blank(corner.code) && !attribute_blinks(corner.attribute)) fill = corner.attribute;
        // The terminal's columns beyond the screen scroll too and must stay black.
        if (settings_.term_columns > screen_.columns().value()) fill &= 0x0F;
        return fill;
    }

    void paint(Emitter& e, std::vector<Cell>& shadow, const CleanRows* clean) const {
        for (int r = 1; r <= rows_; ++r) {
            if (clean != nullptr ? (*clean)[static_cast<std::size_t>(r)] : row_unchanged(shadow, r)) continue;
            paint_row(e, r, std::span<Cell>(shadow.data() + index(r, 1), static_cast<std::size_t>(columns_)));
        }
    }

    // The row's changed cells, with runs of blanks erased where that is cheaper than writing
    // them, and an erase to the line's end for the blanks the row ends in.
    void paint_row(Emitter& e, int r, std::span<Cell> shadow) const {
        int run_start = columns_ + 1;
        Cell last = wanted(r, columns_);
        // Erasing reaches the terminal's right edge: beyond the screen it must only ever erase black.
        if (is_blank(last.code) && !attribute_blinks(last.attribute) &&
            (right_edge_is_terminal_edge_ || attribute_background(last.attribute) == 0)) {
            run_start = columns_;
            while (run_start > 1) {
                Cell before = wanted(r, run_start - 1);
                if (!is_blank(before.code) || (before.attribute & 0xF0) != (last.attribute & 0xF0)) break;
                --run_start;
            }
        }
        for (int c = 1; c <= columns_; ++c) {
            if (looks_same(shadow[static_cast<std::size_t>(c - 1)], wanted(r, c))) continue;
            if (c >= run_start) {
                Emitter erase = e.fork();
                erase.move_to(r, c);
                Cell erased = erase.erase_to_line_end(last);
                if (erase.out.size() <= writing_cost(e, r, c, columns_, shadow)) {
                    e.adopt(erase);
                    std::fill(shadow.begin() + (c - 1), shadow.end(), erased);
                    return;
                }
            }
            Cell here = wanted(r, c);
            if (is_blank(here.code) && !attribute_blinks(here.attribute)) {
                int end = c;
                while (end < columns_) {
                    Cell next = wanted(r, end + 1);
                    if (!is_blank(next.code) || (next.attribute & 0xF0) != (here.attribute & 0xF0)) break;
                    ++end;
                }
                if (end - c + 1 >= kShortestErase) {
                    Emitter erase = e.fork();
                    erase.move_to(r, c);
                    Cell erased = erase.erase_characters(end - c + 1, here);
                    if (erase.out.size() + kTypicalMove < writing_cost(e, r, c, end, shadow)) {
                        e.adopt(erase);
                        std::fill(shadow.begin() + (c - 1), shadow.begin() + end, erased);
                        c = end;
                        continue;
                    }
                }
            }
            step_to(e, r, c, shadow);
            shadow[static_cast<std::size_t>(c - 1)] = e.put(here);
        }
    }

    // What writing columns `from` to `to` would cost instead of erasing them: tried on a copy
    // of the row that is then thrown away. A row is at most 255 cells, so the copy lives on
    // the stack.
    std::size_t writing_cost(const Emitter& e, int r, int from, int to, std::span<const Cell> shadow) const {
        std::array<Cell, 256> scratch;
        std::copy(shadow.begin(), shadow.end(), scratch.begin());
        Emitter write = e.fork();
        paint_cells(write, r, from, to, std::span<Cell>(scratch.data(), shadow.size()));
        return write.out.size();
    }

    // Writes the changed cells of columns `from` to `to`, without erasing.
    void paint_cells(Emitter& e, int r, int from, int to, std::span<Cell> shadow) const {
        for (int c = from; c <= to; ++c) {
            if (looks_same(shadow[static_cast<std::size_t>(c - 1)], wanted(r, c))) continue;
            step_to(e, r, c, shadow);
            shadow[static_cast<std::size_t>(c - 1)] = e.put(wanted(r, c));
        }
    }

    // Brings the cursor to (r, c): by a move, or by writing again the few unchanged cells on
    // the way when that is cheaper.
    // The cells on the way are those from the pen on when it stands before (r, c) on that
    // row, or else those from the row's first column, which a carriage return reaches in one
    // byte: "\r " is cheaper than "\r" and a move one column right.
    void step_to(Emitter& e, int r, int c, std::span<Cell> shadow) const {
        if (e.pen.at(r, c)) return;
        int from = 0;  // the first cell written again; 0: none
        if (!e.pen.wrap_pending && e.pen.row == r && e.pen.column > 0 && e.pen.column < c) {
            if (c - e.pen.column <= kLongestRewrite) from = e.pen.column;
        } else if (e.pen.row > 0 && c > 1 && c - 1 <= kLongestRewrite) {
            from = 1;
        }
        if (from > 0) {
            Emitter jump = e.fork();
            jump.move_to(r, c);
            jump.put(wanted(r, c));
            Emitter rewrite = e.fork();
            rewrite.move_to(r, from);
            for (int k = from; k <= c; ++k) rewrite.put(wanted(r, k));
            if (rewrite.out.size() < jump.out.size()) {
                e.move_to(r, from);
                for (int k = from; k < c; ++k) shadow[static_cast<std::size_t>(k - 1)] = e.put(wanted(r, k));
                return;
            }
        }
        e.move_to(r, c);
    }

    const Settings& settings_;
    const ScreenState& screen_;
    int rows_, columns_;
    bool beyond_screen_;
    bool right_edge_is_terminal_edge_;
};

}  // namespace

Renderer::Renderer(RendererOptions options) : options_(options) {}

void Renderer::set_terminal_size(int rows, int columns) {
    term_rows_ = std::max(1, rows);
    term_columns_ = std::max(1, columns);
    invalidate();
}

void Renderer::invalidate() {
    known_ = false;
    cursor_row_ = cursor_column_ = 0;
    wrap_pending_ = false;
    sgr_attribute_ = -1;
    cursor_visible_ = -1;
    cursor_shape_ = -1;
}

std::string Renderer::frame(const ScreenState& screen, bool bell) {
    const Settings settings{term_rows_, term_columns_, options_};
    FramePainter painter(settings, screen);
    const Pen pen{cursor_row_, cursor_column_, wrap_pending_, sgr_attribute_};
    const bool visible = screen.cursor_visible();
    const int cursor_row = std::clamp<int>(screen.display_cursor().row.value(), 1, painter.rows());
    const int cursor_column = std::clamp<int>(screen.display_cursor().column.value(), 1, painter.columns());
    const int shape = static_cast<int>(screen.cursor_shape());

    if (shown_rows_ != screen.rows().value() || shown_columns_ != screen.columns().value()) known_ = false;

    // The alternatives, in order of preference when they cost the same. The usual frame has
    // only the update, which then works on the shadow itself; the others get shadows of
    // their own, made before the update changes the one they start from.
    std::vector<Plan> plans;
    std::vector<Cell> scrolled_shadow, repainted_shadow;
    CleanRows clean{};
    if (!known_) {
        plans.push_back(painter.repaint(pen, true, shown_));
    } else {
        clean = painter.clean_rows(shown_);
        const int changed = painter.changed_cells(shown_, clean);
        const std::uint32_t lines = screen.scroll_count() - scroll_count_;
        const bool scrolled = lines >= 1 && lines < static_cast<std::uint32_t>(painter.scroll_bottom());
        // A screen cleared to a new background is cheaper drawn anew than erased row by row.
        const bool cleared = changed > painter.columns();
        plans.reserve(3);
        if (scrolled) {
            scrolled_shadow = shown_;
            plans.push_back(painter.scroll(pen, scrolled_shadow, static_cast<int>(lines)));
        }
        if (cleared) plans.push_back(painter.repaint(pen, false, repainted_shadow));
        plans.insert(plans.begin(), painter.update(pen, shown_, clean));
    }

    std::string best;
    const Plan* chosen = nullptr;
    for (Plan& plan : plans) {
        Emitter& e = plan.emitter;
        if (visible) painter.place_cursor(plan, cursor_row, cursor_column);

        // Typing and erasing at the prompt touch only the cursor's row and arrive in one short
        // write, which the terminal shows whole: hiding the cursor around it would only double
        // the bytes of an echoed character.
        bool edit_in_place = visible && cursor_visible_ == 1 && e.stayed_on_row && e.out.size() <= kLargestBareFrame;
        bool hide_first = e.drew && cursor_visible_ != 0 && !edit_in_place;
        bool synchronized = plan.repaint || e.out.size() > kLargestBareFrame;

        std::string out;
        if (synchronized) out += kBeginSynchronized;
        if (hide_first) out += kHideCursor;
        out += e.out;
        if (visible) {
            if (cursor_shape_ != shape) {
                out += screen.cursor_shape() == CursorShape::HalfBlock ? kBlockCursor : kUnderlineCursor;
            }
            if (hide_first || cursor_visible_ != 1) out += kShowCursor;
        } else if (!hide_first && cursor_visible_ != 0) {
            out += kHideCursor;
        }
        if (synchronized) out += kEndSynchronized;
        if (chosen == nullptr || out.size() < best.size()) {
            best = std::move(out);
            chosen = &plan;
        }
    }

    const bool updated_in_place = chosen->shadow == &shown_;
    if (!updated_in_place) shown_ = std::move(*chosen->shadow);
    // Rows the update left alone are still exactly as wanted.
    painter.adopt_lookalikes(shown_, updated_in_place && known_ ? &clean : nullptr);
    shown_rows_ = screen.rows().value();
    shown_columns_ = screen.columns().value();
    known_ = true;
    cursor_row_ = chosen->emitter.pen.row;
    cursor_column_ = chosen->emitter.pen.column;
    wrap_pending_ = chosen->emitter.pen.wrap_pending;
    sgr_attribute_ = chosen->emitter.pen.attribute;
    cursor_visible_ = visible ? 1 : 0;
    if (visible) cursor_shape_ = shape;
    scroll_count_ = screen.scroll_count();

    if (bell) best += kBell;
    return best;
}

std::string Renderer::finish(const ScreenState& screen) {
    const int rows = std::min<int>(screen.rows().value(), term_rows_);
    const int columns = std::min<int>(screen.columns().value(), term_columns_);
    return finish_at(std::clamp<int>(screen.display_cursor().row.value(), 1, rows),
                     std::clamp<int>(screen.display_cursor().column.value(), 1, columns));
}

std::string Renderer::finish_at(int row, int column) {
    const Settings settings{term_rows_, term_columns_, options_};
    Emitter e(settings, Pen{cursor_row_, cursor_column_, wrap_pending_, -1});
    e.move_to(std::clamp(row, 1, term_rows_), std::clamp(column, 1, term_columns_));
    std::string out = std::move(e.out);
    out += kHandBack;

    cursor_row_ = e.pen.row;
    cursor_column_ = e.pen.column;
    wrap_pending_ = false;
    sgr_attribute_ = -1;  // the terminal's own colors now
    cursor_visible_ = 1;
    cursor_shape_ = -1;
    return out;
}

std::string_view Renderer::hand_back() {
    invalidate();
    return kHandBack;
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
