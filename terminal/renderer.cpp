// The renderer: the shadow of what the terminal shows, and the frame that brings it up to the
// console's screen by the cheapest of the ways that apply (terminal/frame_painter.*), with the
// cursor and the synchronized-output brackets around it.
#include "terminal/renderer.h"

#include <algorithm>

#include "terminal/frame_painter.h"

namespace terminal {

namespace {

// Frames that erase the screen are bracketed as synchronized output, so that the terminal
// never shows the blank screen between; so is any frame longer than this, which may reach the
// terminal in more than one read (a segment of a network link holds about 1.4 KiB). The
// brackets cost 16 bytes.
constexpr std::size_t kLargestUnbracketedFrame = 1024;
// A short frame that only types at the cursor goes out without hiding the cursor: the
// terminal takes it in one read and the cursor is seen where typing would leave it.
constexpr std::size_t kLargestBareFrame = 64;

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

// The sequence that gives the cursor `shape` on the terminal.
std::string_view cursor_shape_sequence(CursorShapes shapes, CursorShape shape) {
    const bool half_block = shape == CursorShape::HalfBlock;
    if (shapes == CursorShapes::Linux) return half_block ? kConsoleHalfBlockCursor : kConsoleUnderlineCursor;
    return half_block ? kBlockCursor : kUnderlineCursor;
}

// The terminal's own cursor shape again: the style it reported (DECSCUSR), or the console's
// default by its own sequence.
std::string own_cursor_shape(const RendererOptions& options) {
    if (options.cursor_shapes == CursorShapes::Linux) return std::string(kConsoleDefaultCursor);
    return std::string(kCsi) + std::to_string(std::clamp(options.cursor_style, 0, 6)) + " q";
}

// The ways of bringing the terminal up to date, in order of preference when they cost the same.
enum class Way : std::uint8_t {
    Update,   // the changed cells
    Scroll,   // the print window scrolled, then the cells that still differ
    // The whole terminal scrolled, the rows below the window with it, then the cells that
    // still differ: cheaper than a scroll region when those rows are blank anyway.
    ScrollWhole,
    Repaint,  // everything drawn from a blank terminal
};

// What goes around a frame's cells: the synchronized-output brackets, the cursor hidden while
// cells are drawn, and the cursor as the screen wants it at the end.
struct Wrapping {
    bool synchronized = false;
    bool hide_first = false;
    std::string_view shape;  // the cursor's shape, when it changes
    bool show_last = false;
    bool hide_last = false;

    template <class Out>
    void write_before(Out& out) const {
        if (synchronized) out.add(kBeginSynchronized);
        if (hide_first) out.add(kHideCursor);
    }
    template <class Out>
    void write_after(Out& out) const {
        out.add(shape);
        if (show_last) out.add(kShowCursor);
        if (hide_last) out.add(kHideCursor);
        if (synchronized) out.add(kEndSynchronized);
    }
    std::size_t size() const {
        return size_of([this](auto& out) {
            write_before(out);
            write_after(out);
        });
    }
};

}  // namespace


// One frame. Choosing weighs the ways that apply by counting their bytes; emitting sends the
// chosen one, bringing the shadow up to date as it goes.
class Renderer::FrameBuilder {
public:
    // What every frame and the hand-back are sent by: the terminal's size and the options,
    // with what the renderer made of them.
    static Settings settings_of(const Renderer& renderer) {
        return {renderer.terminal_.rows, renderer.terminal_.columns, &renderer.options_, &renderer.glyphs_,
                draws_blocks_as_blanks(renderer.options_, renderer.glyphs_),
                static_cast<std::uint8_t>(renderer.options_.blink_by_sgr ? 0xFF : 0x7F), renderer.options_.bright_backgrounds,
                renderer.options_.erase_in_background};
    }

    FrameBuilder(Renderer& renderer, const ScreenState& screen)
        : renderer_(renderer),
          screen_(screen),
          settings_(settings_of(renderer)),
          painter_(settings_, screen),
          visible_(screen.cursor_visible()),
          cursor_row_(std::clamp(screen.display_cursor().row, Row{1}, painter_.rows())),
          cursor_column_(std::clamp(screen.display_cursor().column, Column{1}, painter_.columns())),
          shape_(static_cast<int>(screen.cursor_shape())),
          known_(renderer.shown_geometry_ == screen.geometry()) {
    }

    // The cheapest of the ways that apply.
    Way choose() {
        if (!known_) return Way::Repaint;
        changed_ = painter_.find_changed_rows(renderer_.shown_);
        const std::uint32_t lines = screen_.scroll_count() - renderer_.scroll_count_;
        const bool scrolled =
            lines >= 1 && lines < static_cast<std::uint32_t>(painter_.scroll_bottom().value()) && painter_.can_scroll();
        scroll_lines_ = static_cast<int>(lines);
        // A screen cleared to a new background is cheaper drawn anew than erased row by row.
        const bool cleared = painter_.more_changed_than_a_row(renderer_.shown_, changed_);
        if (!scrolled && !cleared) return Way::Update;

        Way best = Way::Update;
        std::size_t best_size = cost(Way::Update);
        for (const Way way : {Way::Scroll, Way::ScrollWhole, Way::Repaint}) {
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

    // The bytes of `way`, in the renderer's frame; the renderer's shadow, pen and cursor state
    // follow them.
    void emit(Way way) {
        Renderer& r = renderer_;
        std::string cells;
        Emitter e(settings_, r.pen_, cells);
        draw(e, way, r.shown_);
        const Wrapping wrapping = wrap(e, way);
        r.frame_.clear();
        ByteSink out(r.frame_);
        wrapping.write_before(out);
        out.add(cells);
        wrapping.write_after(out);

        painter_.take_wanted(r.shown_, way == Way::Update ? &changed_ : nullptr);
        r.shown_geometry_ = screen_.geometry();
        r.pen_ = e.pen;
        r.cursor_visible_ = visible_ ? 1 : 0;
        if (visible_) r.cursor_shape_ = shape_;
        r.scroll_count_ = screen_.scroll_count();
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
            painter_.repaint(e, !known_, shadow);
            break;
        }
        if (visible_) painter_.place_cursor(e, cursor_row_, cursor_column_);
    }

    // What the way would send, counted on a copy of the shadow.
    std::size_t cost(Way way) const {
        std::vector<Cell> shadow = renderer_.shown_;
        Emitter e(settings_, renderer_.pen_);
        draw(e, way, shadow);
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
                w.shape = cursor_shape_sequence(renderer_.options_.cursor_shapes, screen_.cursor_shape());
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
    const Row cursor_row_;
    const Column cursor_column_;
    const int shape_;
    // The terminal shows the shadow's cells: nothing since an invalidation or a new geometry.
    const bool known_;
    std::vector<Row> changed_;  // the rows found changed, top to bottom
    int scroll_lines_ = 0;
};

Renderer::Renderer(RendererOptions options) : options_(options) {
    // Ends in showing the cursor, which finish_at leaves out where the cursor shows already.
    hand_back_ = std::string(kResetAttributes) + own_cursor_shape(options) + std::string(kShowCursor);
    for (std::size_t code = 0; code < glyphs_.size(); ++code) {
        TerminalGlyph& glyph = glyphs_[code];
        glyph.size = static_cast<std::uint8_t>(glyph_bytes(static_cast<std::uint8_t>(code), options.encoding, options.raw_c1_glyphs, glyph.bytes));
        glyph.repeats = glyph_repeats(options, static_cast<std::uint8_t>(code));
    }
}

void Renderer::set_terminal_size(console::Row rows, console::Column columns) {
    terminal_ = {std::max(console::Row{1}, rows), std::max(console::Column{1}, columns)};
    invalidate();
}

void Renderer::invalidate() {
    shown_geometry_ = console::Geometry{console::Row{0}, console::Column{0}};
    pen_ = Pen{};
    cursor_visible_ = -1;
    cursor_shape_ = -1;
}

std::string_view Renderer::draw(const ScreenState& screen, int bells) {
    FrameBuilder builder(*this, screen);
    builder.emit(builder.choose());
    if (bells > 0) frame_.append(static_cast<std::size_t>(bells), kBell);
    return frame_;
}

std::string Renderer::finish(const ScreenState& screen) {
    return finish_at(std::clamp(screen.display_cursor().row, Row{1}, std::min(screen.rows(), terminal_.rows)),
                     std::clamp(screen.display_cursor().column, Column{1}, std::min(screen.columns(), terminal_.columns)));
}

std::string Renderer::finish_at(console::Row row, console::Column column) {
    const Settings settings = FrameBuilder::settings_of(*this);
    std::string out;
    Emitter e(settings, Pen{pen_.row, pen_.column, pen_.wrap_pending, -1}, out);
    e.move_to(std::clamp(row, Row{1}, terminal_.rows), std::clamp(column, Column{1}, terminal_.columns));
    // The hand-back without showing the cursor again where the last frame already shows it.
    const std::string_view hand_back = hand_back_;
    out += cursor_visible_ == 1 ? hand_back.substr(0, hand_back.size() - kShowCursor.size()) : hand_back;

    pen_ = Pen{e.pen.row, e.pen.column, false, -1};  // the terminal's own colors now
    cursor_visible_ = 1;
    cursor_shape_ = -1;
    return out;
}

std::string Renderer::emergency_hand_back() const {
    constexpr std::string_view kCancel = "\x18";
    std::string bytes(kCancel);
    if (options_.synchronized_output) bytes += kEndSynchronized;
    bytes += hand_back_;
    bytes += "\r\n";
    return bytes;
}

std::string_view Renderer::hand_back() {
    invalidate();
    return hand_back_;
}

namespace {

constexpr std::string_view kNoticeColors = "\x1b[0;37;40m";  // light gray on black, nothing else

}  // namespace

std::string too_small_notice(Renderer& renderer, const std::vector<std::string>& lines) {
    std::string out;
    ByteSink sink(out);
    sink.add(kHideCursor);
    sink.add(kNoticeColors);
    sink.add(kEraseDisplay);
    sink.add(kCursorHome);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) write_cursor_position(sink, static_cast<int>(i) + 1, 1);
        sink.add(lines[i]);
    }
    renderer.invalidate();
    return out;
}

}  // namespace terminal
