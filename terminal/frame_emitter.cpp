// The cost model: drawn cells, cursor moves and color changes, each sent or counted by the
// one piece of code that writes it.
#include "terminal/frame_emitter.h"

namespace terminal {

namespace {

// One leg of a relative move: along a row or along a column.
struct Leg {
    enum class Kind : std::uint8_t { None, Repeat, Csi, ReverseIndex };
    Kind kind = Kind::None;
    char byte = 0;  // the repeated byte, or the final byte of the CSI sequence
    int count = 0;
};

template <class Out>
void write_leg(Out& out, const Leg& leg) {
    switch (leg.kind) {
    case Leg::Kind::None:
        return;
    case Leg::Kind::Repeat:
        out.add(static_cast<std::size_t>(leg.count), leg.byte);
        return;
    case Leg::Kind::Csi:
        write_csi(out, leg.count, leg.byte);
        return;
    case Leg::Kind::ReverseIndex:
        out.add(kReverseIndex);
        return;
    }
}

// `down` rows (up when negative). Line feeds only where the cursor is to land in column 1, so
// that a terminal which adds a carriage return to every line feed ends up in the same place.
Leg vertical_leg(int down, bool line_feeds_allowed) {
    if (down > 0) {
        const Leg line_feeds{Leg::Kind::Repeat, kLineFeed, down};
        const Leg csi{Leg::Kind::Csi, kCursorDown, down};
        const bool by_line_feeds = line_feeds_allowed && size_of([&](auto& out) { write_leg(out, line_feeds); }) <=
                                                             size_of([&](auto& out) { write_leg(out, csi); });
        return by_line_feeds ? line_feeds : csi;
    }
    if (down == -1) return {Leg::Kind::ReverseIndex, 0, 1};
    if (down < 0) return {Leg::Kind::Csi, kCursorUp, -down};
    return {};
}

// `right` columns (left when negative).
Leg horizontal_leg(int right) {
    if (right > 0) return {Leg::Kind::Csi, kCursorForward, right};
    if (right < 0) {
        const Leg backspaces{Leg::Kind::Repeat, kBackspace, -right};
        const Leg csi{Leg::Kind::Csi, kCursorBack, -right};
        const bool by_backspaces =
            size_of([&](auto& out) { write_leg(out, backspaces); }) < size_of([&](auto& out) { write_leg(out, csi); });
        return by_backspaces ? backspaces : csi;
    }
    return {};
}

// A way from the pen to a cell.
struct Move {
    enum class Kind : std::uint8_t { Stay, Position, Relative, FromFirstColumn };
    Kind kind = Kind::Stay;
    Leg vertical, horizontal;
};

template <class Out>
void write_move(Out& out, const Move& move, Row row, Column column) {
    switch (move.kind) {
    case Move::Kind::Stay:
        return;
    case Move::Kind::Position:
        write_cursor_position(out, row.value(), column.value());
        return;
    case Move::Kind::FromFirstColumn:
        out.add(kCarriageReturn);
        [[fallthrough]];
    case Move::Kind::Relative:
        write_leg(out, move.vertical);
        write_leg(out, move.horizontal);
        return;
    }
}

// The cheapest of the moves: the first of them that is cheapest wins, but ties go to the
// position.
Move choose_move(const Pen& pen, Row row, Column column) {
    if (pen.at(row, column)) return {};
    const Move position{Move::Kind::Position, {}, {}};
    if (pen.row == Row{0}) return position;
    const auto cost = [&](const Move& move) { return size_of([&](auto& out) { write_move(out, move, row, column); }); };
    Move best{Move::Kind::FromFirstColumn, vertical_leg(row - pen.row, true), horizontal_leg(column - Column{1})};
    std::size_t best_cost = cost(best);
    if (!pen.wrap_pending && pen.column > Column{0}) {
        const Move relative{Move::Kind::Relative, vertical_leg(row - pen.row, pen.column == Column{1} && column == Column{1}),
                            horizontal_leg(column - pen.column)};
        const std::size_t relative_cost = cost(relative);
        if (relative_cost <= best_cost) {
            best = relative;
            best_cost = relative_cost;
        }
    }
    return cost(position) <= best_cost ? position : best;
}

}  // namespace


void Emitter::change_attribute(int attribute) {
    const int from = pen.attribute;
    const ColorStyle style = settings_->color_style();
    bool from_reset = true;
    if (from >= 0) {
        const std::size_t changes = size_of([&](auto& out) { write_rendition(out, from, attribute, false, style); });
        const std::size_t reset = size_of([&](auto& out) { write_rendition(out, from, attribute, true, style); });
        from_reset = changes > reset;
    }
    write_rendition(out_, from, attribute, from_reset, style);
    pen.attribute = attribute;
}

void Emitter::put(Cell wanted, const Cell* next) {
    const Drawn cell = as_sent(settings_->drawn(wanted), next);
    set_attribute(cell.attribute);
    write_glyph(cell.code);
}

void Emitter::repeat(int count) {
    write_csi(out_, count, kRepeat);
    advance(count);
}

void Emitter::erase_to_line_end(Drawn blank) {
    set_erase_background(blank);
    out_.add(kEraseToLineEnd);
    drew = true;
}

void Emitter::erase_characters(int count, Drawn blank) {
    set_erase_background(blank);
    write_csi(out_, count, kEraseCharacters);
    drew = true;
}

void Emitter::move_to(Row row, Column column) {
    const Move move = choose_move(pen, row, column);
    if (move.kind == Move::Kind::Stay) return;
    write_move(out_, move, row, column);
    if (pen.wrap_pending || pen.row != row) stayed_on_row = false;
    // Typing moves the cursor on along its row, or to a later row's start.
    const bool forward_on_row = move.kind == Move::Kind::Relative && row == pen.row && column > pen.column;
    const bool to_a_later_line = column == Column{1} && row > pen.row && move.vertical.kind == Leg::Kind::Repeat &&
                                 move.horizontal.kind == Leg::Kind::None;
    if (!forward_on_row && !to_a_later_line) only_typed = false;
    pen.row = row;
    pen.column = column;
    pen.wrap_pending = false;
}

void Emitter::raw(std::string_view bytes) {
    out_.add(bytes);
    stayed_on_row = false;
    only_typed = false;
}

Drawn Emitter::blank_as_sent(Drawn cell, const Cell* next_cell) const {
    const int pen_attribute = pen.attribute;
    int foreground = pen_attribute & 0x0F;
    if (next_cell != nullptr && (pen_attribute & ~0x0F) != (cell.attribute & ~0x0F)) {
        const Drawn next = settings_->drawn(*next_cell);
        if (!is_blank(next.code) && (next.attribute & ~0x0F) == (cell.attribute & ~0x0F)) foreground = next.attribute & 0x0F;
    }
    cell.attribute = (cell.attribute & ~0x0F) | foreground;
    return cell;
}

void Emitter::set_erase_background(Drawn blank) {
    if (pen.attribute < 0 || (pen.attribute & ~0x0F) != (blank.attribute & kDrawnBackground)) {
        const int foreground = pen.attribute >= 0 ? pen.attribute & 0x0F : blank.attribute & 0x0F;
        set_attribute((blank.attribute & kDrawnBackground) | foreground);
    }
}

}  // namespace terminal
