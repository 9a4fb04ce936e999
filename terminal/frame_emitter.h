// The cost model: what the terminal is made to show for a cell, and the Emitter, which sends
// terminal bytes and follows their effect on the pen, or only counts them. Every choice
// between two ways of sending something (a cursor move, a color change) is made by counting
// what each would send with the same code that sends it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "terminal/escape_sequences.h"
#include "terminal/renderer.h"

namespace terminal {

inline bool is_blank(std::uint8_t code) { return code == 0 || code == ' '; }

// The code of the full block, which fills its cell with the foreground.
inline constexpr std::uint8_t kFullBlock = 219;

inline bool is_blank_or_block(std::uint8_t code) { return is_blank(code) || code == kFullBlock; }

// What the terminal is made to show for a cell: a glyph and a pen (a drawn attribute, see
// kDrawnBackground). A steady full block may go as a blank in its foreground color, which
// fills the cell as the block does, also where the terminal's font leaves a seam between the
// blocks of a bar, and that background can be a bright color.
struct Drawn {
    std::uint8_t code;
    int attribute;
};

// The console's attribute as a drawn one: the blink bit moves up one place.
inline int drawn_attribute(std::uint8_t attribute) { return (attribute & 0x7F) | ((attribute & 0x80) << 1); }

// What the options make of the terminal, for every frame and the hand-back.
struct Settings {
    Row term_rows;
    Column term_columns;
    const RendererOptions* options;
    const std::array<TerminalGlyph, 256>* glyphs;
    bool blocks_as_blanks;  // see draws_blocks_as_blanks
    // The bits of a cell's attribute the terminal is sent: all, or all but the blink.
    std::uint8_t attribute_bits;
    bool bright_backgrounds;  // the options', made plain values here: every cell asks
    bool erases_in_background;

    Drawn drawn(Cell cell) const {
        const auto attribute = static_cast<std::uint8_t>(cell.attribute & attribute_bits);
        if (cell.code == kFullBlock && blocks_as_blanks && !attribute_blinks(attribute) && block_as_blank(attribute)) {
            const int color = attribute_foreground(attribute);
            return {' ', (color << 4) | color};
        }
        return {cell.code, drawn_attribute(attribute)};
    }
    // A steady block in this attribute may go as a blank in its color: where its color is a
    // background the terminal has.
    bool block_as_blank(std::uint8_t attribute) const { return bright_backgrounds || attribute_foreground(attribute) < 8; }
    bool erases() const { return erases_in_background; }
    // Two cells look alike on the terminal: a blank shows no foreground, so only its
    // background and blink count.
    bool looks_same(Cell shown, Cell wanted) const {
        if (shown == wanted) return true;
        // A letter looks like nothing but itself.
        if (!is_blank_or_block(shown.code) || !is_blank_or_block(wanted.code)) return false;
        const Drawn a = drawn(shown);
        const Drawn b = drawn(wanted);
        if (a.code == b.code && a.attribute == b.attribute) return true;
        return is_blank(a.code) && is_blank(b.code) && (a.attribute & ~0x0F) == (b.attribute & ~0x0F);
    }
    ColorStyle color_style() const {
        return {options->colors, options->direct_colors_apart, options->bright_by_bold && options->colors == ColorMode::Ansi16};
    }
    const TerminalGlyph& glyph(std::uint8_t code) const { return (*glyphs)[code]; }
};

// Appends terminal bytes and follows their effect on the pen; or, counting, only adds up how
// many bytes it would append, for weighing one way against another.
class Emitter {
public:
    // Sends into `out`.
    Emitter(const Settings& settings, Pen pen, std::string& out) : pen(pen), settings_(&settings), out_(out) {}
    // Counts only.
    Emitter(const Settings& settings, Pen pen) : pen(pen), settings_(&settings) {}

    // A counting copy, for the cost of what would follow from here.
    Emitter counting() const { return Emitter(*settings_, pen); }

    std::size_t size() const { return out_.size(); }

    // The SGR that brings the pen to `attribute`: the changed parts alone when that is no
    // longer than starting over from a reset.
    void set_attribute(int attribute) {
        if (pen.attribute != attribute) change_attribute(attribute);
    }

    // Writes a cell at the cursor. `next`, when given, is the cell written after it.
    void put(Cell wanted, const Cell* next = nullptr);
    // The glyph of `code` at the cursor, in the pen as it stands.
    void write_glyph(std::uint8_t code) {
        const TerminalGlyph& glyph = settings_->glyph(code);
        out_.add(std::string_view(glyph.bytes, glyph.size));
        advance(1);
    }
    // Whether the terminal repeats the glyph that `cell` is drawn with, with REP.
    bool repeats(Cell cell) const { return settings_->glyph(settings_->drawn(cell).code).repeats; }
    // The glyph just written, `count` more times along the row.
    void repeat(int count);

    // Erases from the cursor to the end of the terminal's row in `blank`'s background.
    void erase_to_line_end(Drawn blank);
    // Erases `count` cells from the cursor on; the cursor stays.
    void erase_characters(int count, Drawn blank);

    // The cheapest way from the pen to the cell: an absolute position, a relative move, or a
    // carriage return and a relative move from the row's first column.
    void move_to(Row row, Column column);

    // Bytes that the pen does not follow (the caller says where it stands after them).
    void raw(std::string_view bytes);

    Pen pen;
    bool drew = false;          // cells were written, erased or scrolled
    bool stayed_on_row = true;  // the cursor never left the row it started on
    bool only_typed = true;     // the cursor only went where typing takes it: on, or down to a line's start

private:
    // A blank's foreground is never seen: keep the pen's if only that differs, and where
    // the background changes, take the foreground the next cell's letter needs, or else
    // the pen's, so that the color change says no more than it must.
    Drawn as_sent(Drawn cell, const Cell* next_cell) const {
        if (!is_blank(cell.code) || pen.attribute < 0) return cell;
        return blank_as_sent(cell, next_cell);
    }
    Drawn blank_as_sent(Drawn cell, const Cell* next_cell) const;
    void change_attribute(int attribute);
    void advance(int columns) {
        drew = true;
        const Column last = pen.column + (columns - 1);  // the column written last
        if (last >= settings_->term_columns) {
            pen.wrap_pending = true;
            pen.column = Column{0};
            stayed_on_row = false;
        } else {
            pen.column = last + 1;
        }
    }
    // Erasing paints the pen's background, so that must be the blank's. Some terminals
    // also give erased cells the pen's blink and others do not: erase with a steady pen.
    void set_erase_background(Drawn blank);

    const Settings* settings_;
    ByteSink out_;
};

}  // namespace terminal
