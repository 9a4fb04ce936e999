// Blinking text drawn by this program, for terminals that show it steady: the time of each
// change between the glyph phase and the blank phase. The drawing itself is the renderer's.
#pragma once

#include <chrono>
#include <optional>

#include "console/screen.h"

namespace terminal {

class BlinkClock {
public:
    using Clock = std::chrono::steady_clock;

    // The PC's rate: its display adapter turns blinking characters on and off every 16 frames
    // of its 70 Hz picture, 0.23 s each way.
    static constexpr Clock::duration kPhase =
        std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(1'000'000 * 16 / 70));

    // The glyph phase begins at `start`.
    explicit BlinkClock(Clock::time_point start) : start_(start) {}

    // Blinking cells show their glyph at `now`, rather than their background.
    bool glyph_shown(Clock::time_point now) const;
    // The first change of phase after `now`.
    Clock::time_point next_change(Clock::time_point now) const;

private:
    Clock::time_point start_;
};

// The screen as it is to be drawn in one phase of the blinking, for a terminal that blinks
// nothing by itself: blinking cells steady, showing their glyph or, in the other phase, a
// blank in their background. Drawn through the renderer's ordinary diff, a change of phase
// sends only the blinking cells.
console::ScreenState in_blink_phase(const console::ScreenState& screen, bool glyph_shown);

// Some cell blinks: only then does a wait need to wake for the phases.
bool has_blinking_cells(const console::ScreenState& screen);

// The blinking of the screens a front end presents, where it draws the blinking itself: the
// phases' clock starts with the first screen that blinks.
class SoftBlink {
public:
    // `screen` as it is to be drawn now: itself where no cell blinks, else in its phase at this
    // moment, or in the glyph phase with `glyph_phase_only`. Good until the next call.
    const console::ScreenState& phase_of(const console::ScreenState& screen, bool glyph_phase_only = false);
    // The screen last given has blinking cells: a wait wakes for the phases.
    bool blinking() const { return clock_.has_value() && screen_blinks_; }
    // The first change of phase after `now` (only while `blinking()`).
    BlinkClock::Clock::time_point next_change(BlinkClock::Clock::time_point now) const { return clock_->next_change(now); }
    // The phase at `now` is not the one last drawn (only while `blinking()`).
    bool phase_changed(BlinkClock::Clock::time_point now) const { return clock_->glyph_shown(now) != glyph_shown_; }

private:
    std::optional<BlinkClock> clock_;  // from the first screen that has blinking cells
    bool screen_blinks_ = false;       // the screen last given has blinking cells
    bool glyph_shown_ = true;          // the phase last drawn
    console::ScreenState phase_;
};

}  // namespace terminal
