// Blinking text drawn by this program, for terminals that show it steady: the time of each
// change between the glyph phase and the blank phase. The drawing itself is the renderer's.
#pragma once

#include <chrono>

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

}  // namespace terminal
