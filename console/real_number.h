// The single-precision numbers the color guide keeps its selections in, their conversion
// to color codes and their display text.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace console {

using Real = float;
static_assert(std::numeric_limits<Real>::is_iec559 && sizeof(Real) == 4, "Real must be IEEE-754 single precision");

// to_color_code for a value that is not a whole number in the range: the rounding and the
// ends of the range as told there.
std::int16_t rounded_color_code(Real value);

// The color code for a Real: rounded to the nearest integer, ties to even, whatever the
// current rounding mode. A value that rounds above 32767 (32767.5 included) or +infinity
// gives 32767; one that rounds below -32768 or -infinity gives -32768. A NaN goes to the end
// its sign bit points at, like the infinity of that sign.
inline std::int16_t to_color_code(Real value) {
    // The selections are nearly always whole numbers in range, which need no rounding. The
    // range is tested first: only inside it is the conversion to an integer defined.
    if (value >= -32768.0F && value <= 32767.0F) {
        const auto whole = static_cast<std::int16_t>(value);
        if (static_cast<Real>(whole) == value) return whole;
    }
    return rounded_color_code(value);
}

// The increment of the stepping keys: value + 1 rounded once to the nearest Real.
Real increment(Real value);

// The display text of a Real: sign character, then up to 7 significant digits in plain or
// scientific notation (" 15", "-.4", " 1.234568E+07"). 2 to 13 characters.
std::string format_real(Real value);

}  // namespace console
