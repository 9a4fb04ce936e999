#include "terminal/soft_blink.h"

namespace terminal {

bool BlinkClock::glyph_shown(Clock::time_point now) const {
    if (now < start_) return true;
    return ((now - start_) / kPhase) % 2 == 0;
}

BlinkClock::Clock::time_point BlinkClock::next_change(Clock::time_point now) const {
    if (now < start_) return start_ + kPhase;
    return start_ + ((now - start_) / kPhase + 1) * kPhase;
}

}  // namespace terminal
