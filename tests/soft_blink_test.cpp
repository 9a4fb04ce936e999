// The clock of blinking drawn by the program: phases of the PC's length, glyph first.
#include "terminal/soft_blink.h"

#include <gtest/gtest.h>

namespace {

using terminal::BlinkClock;
using Clock = BlinkClock::Clock;
using std::chrono::milliseconds;

const Clock::time_point start = Clock::time_point{} + std::chrono::hours(1);

TEST(SoftBlink, PhasesAlternateAtThePcRateGlyphFirst) {
    const BlinkClock clock(start);
    // The PC's rate: 0.23 s each way.
    EXPECT_GT(BlinkClock::kPhase, milliseconds(225));
    EXPECT_LT(BlinkClock::kPhase, milliseconds(235));
    auto now = start;
    bool shown = true;
    for (int change = 0; change < 50; ++change) {
        EXPECT_EQ(clock.glyph_shown(now), shown) << change;
        const auto next = clock.next_change(now);
        EXPECT_EQ(next - now, BlinkClock::kPhase) << change;
        // Just before the change nothing has changed yet; at it, the phase has.
        EXPECT_EQ(clock.glyph_shown(next - std::chrono::nanoseconds(1)), shown);
        EXPECT_EQ(clock.glyph_shown(next), !shown);
        now = next;
        shown = !shown;
    }
}

TEST(SoftBlink, TheNextChangeIsTheSameFromAnywhereInAPhase) {
    const BlinkClock clock(start);
    const auto third_change = start + 3 * BlinkClock::kPhase;
    for (auto offset : {milliseconds(0), milliseconds(1), milliseconds(100), milliseconds(228)}) {
        const auto now = start + 2 * BlinkClock::kPhase + offset;
        EXPECT_EQ(clock.next_change(now), third_change) << offset.count();
        EXPECT_TRUE(clock.glyph_shown(now));
    }
    // Before the clock starts, the glyph shows and the first change is a phase after the start.
    EXPECT_TRUE(clock.glyph_shown(start - milliseconds(500)));
    EXPECT_EQ(clock.next_change(start - milliseconds(500)), start + BlinkClock::kPhase);
}

}  // namespace
