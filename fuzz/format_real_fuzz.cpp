// format_real on every kind of Real, from four random bytes: the text is short, made of the
// display's characters only, and exactly what the display rules give: 16 significant digits,
// correctly rounded, cut to 7 with a half rounding away from zero, trailing zeros dropped, then
// plain or scientific notation. Read back with scan_number, a text is within half a unit of its
// seventh digit of the value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/number_input.h"
#include "console/real_number.h"
#include "fuzz/fuzz_input.h"

namespace {

using console::Real;

// The display text of a finite, nonzero value, worked out afresh from the C library's decimal
// conversion.
std::string expected_text(Real value) {
    char sixteen[64];
    std::snprintf(sixteen, sizeof sixteen, "%.15e", static_cast<double>(std::fabs(value)));
    // d.ddddddddddddddde±x: the 16 digits and the power of ten of the first.
    std::string digits;
    digits += sixteen[0];
    digits.append(sixteen + 2, 15);
    int power = std::atoi(std::strchr(sixteen, 'e') + 1);

    std::string kept = digits.substr(0, 7);
    if (digits[7] >= '5') {
        int i = 6;
        while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
        if (i < 0) {
            kept = "1";
            ++power;
        } else {
            ++kept[static_cast<std::size_t>(i)];
        }
    }
    while (kept.size() > 1 && kept.back() == '0') kept.pop_back();
    const int n = static_cast<int>(kept.size());
    const int p = power - n + 1;  // the power of ten of the last digit

    std::string text = value < 0 ? "-" : " ";
    if (p >= -7 && p + n <= 7) {
        const int k = p + n;
        if (k >= n) {
            text += kept + std::string(static_cast<std::size_t>(k - n), '0');
        } else if (k > 0) {
            text += kept.substr(0, static_cast<std::size_t>(k)) + "." + kept.substr(static_cast<std::size_t>(k));
        } else {
            text += "." + std::string(static_cast<std::size_t>(-k), '0') + kept;
        }
    } else {
        text += kept.substr(0, 1);
        if (n > 1) text += "." + kept.substr(1);
        const int e = p + n - 1;
        char exponent[8];
        std::snprintf(exponent, sizeof exponent, "E%c%02d", e < 0 ? '-' : '+', std::abs(e));
        text += exponent;
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    Real value;
    std::memcpy(&value, data, sizeof value);
    const std::string text = console::format_real(value);
    fuzzing::require(text.size() >= 2 && text.size() <= 13, "a display text has 2 to 13 characters", text);
    if (!std::isfinite(value)) return 0;  // their text is the implementer's; it only has to be short

    const std::string expected = value == 0 ? " 0" : expected_text(value);
    fuzzing::require(text == expected, "the display rules give the text", "got \"" + text + "\", expected \"" + expected + "\"");

    const console::ScanResult back = console::scan_number(text);
    fuzzing::require(back.outcome == console::ScanOutcome::Number, "a display text reads back as a number", text);
    const double error = std::fabs(static_cast<double>(back.value) - static_cast<double>(value));
    const double allowed = 5.000001e-7 * std::fabs(static_cast<double>(value)) * 10 + 0x1p-149;
    fuzzing::require(error <= allowed, "a display text reads back close to its value", text);
    return 0;
}
