// The blink the program draws itself where a terminal shows blinking text steady: the PC's
// phase clock, and the screen as it looks in either phase.
#include "terminal/soft_blink.h"

#include <algorithm>

namespace terminal {

bool BlinkClock::glyph_shown(Clock::time_point now) const {
    if (now < start_) return true;
    return ((now - start_) / kPhase) % 2 == 0;
}

BlinkClock::Clock::time_point BlinkClock::next_change(Clock::time_point now) const {
    if (now < start_) return start_ + kPhase;
    return start_ + ((now - start_) / kPhase + 1) * kPhase;
}

console::ScreenState in_blink_phase(const console::ScreenState& screen, bool glyph_shown) {
    console::ScreenState phase = screen;
    for (console::Row row{1}; row <= screen.rows(); row = row + 1) {
        for (console::Column column{1}; column <= screen.columns(); column = column + 1) {
            console::Cell cell = screen.at(row, column);
            if (!console::attribute_blinks(cell.attribute)) continue;
            cell.attribute = static_cast<std::uint8_t>(cell.attribute & 0x7F);
            if (!glyph_shown) cell.code = ' ';
            phase.put({row, column}, cell);
        }
    }
    return phase;
}

bool has_blinking_cells(const console::ScreenState& screen) {
    return std::any_of(screen.cells().begin(), screen.cells().end(),
                       [](const console::Cell& cell) { return console::attribute_blinks(cell.attribute); });
}

const console::ScreenState& SoftBlink::phase_of(const console::ScreenState& screen, bool glyph_phase_only) {
    screen_blinks_ = has_blinking_cells(screen);
    if (!screen_blinks_) return screen;
    const auto now = BlinkClock::Clock::now();
    if (!clock_) clock_.emplace(now);
    glyph_shown_ = glyph_phase_only || clock_->glyph_shown(now);
    phase_ = in_blink_phase(screen, glyph_shown_);
    return phase_;
}

}  // namespace terminal
