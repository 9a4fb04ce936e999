// Conversion of the selections to color codes, their one-step increment, and the display
// text of a Real with its seven significant digits.
#include "console/real_number.h"

#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace console {

// A float sum evaluated in a wider type and then narrowed would be rounded twice, which can
// land on a different Real than the single rounding the stepping keys promise.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must be evaluated in float");

namespace {

constexpr std::int16_t lowest_code = std::numeric_limits<std::int16_t>::min();
constexpr std::int16_t highest_code = std::numeric_limits<std::int16_t>::max();

// Digits kept on display, and the digits of the correctly rounded decimal form they are
// cut from.
constexpr int shown_digits = 7;
constexpr int source_digits = 16;

// The decimal digits of a magnitude and the power of ten of its first digit.
struct DecimalDigits {
    std::array<char, source_digits> digits{};
    int first_power = 0;
};

// Every float converts to double exactly, so this is the float's own value correctly rounded
// to 16 significant digits.
DecimalDigits sixteen_digits(Real magnitude) {
    char text[40];
    auto [end, error] = std::to_chars(text, text + sizeof text, static_cast<double>(magnitude),
                                      std::chars_format::scientific, source_digits - 1);
    (void)error;  // 40 bytes always hold "d.<15 digits>e-NNN"
    DecimalDigits result;
    result.digits[0] = text[0];
    for (std::size_t i = 1; i < result.digits.size(); ++i) result.digits[i] = text[i + 1];
    const char* exponent = text + source_digits + 2;  // past "d.", the 15 digits and 'e'
    std::from_chars(exponent[0] == '+' ? exponent + 1 : exponent, end, result.first_power);
    return result;
}

std::string scientific_text(const std::string& digits, int exponent) {
    std::string text(1, digits[0]);
    if (digits.size() > 1) text += '.' + digits.substr(1);
    text += exponent < 0 ? "E-" : "E+";
    const int magnitude = std::abs(exponent);
    if (magnitude < 10) text += '0';
    text += std::to_string(magnitude);
    return text;
}

std::string plain_text(const std::string& digits, int before_point) {
    const int n = static_cast<int>(digits.size());
    if (before_point >= n) return digits + std::string(static_cast<std::size_t>(before_point - n), '0');
    if (before_point > 0) {
        const auto point = static_cast<std::size_t>(before_point);
        return digits.substr(0, point) + '.' + digits.substr(point);
    }
    return '.' + std::string(static_cast<std::size_t>(-before_point), '0') + digits;
}

}  // namespace

std::int16_t rounded_color_code(Real value) {
    // A NaN has no nearest end of the range; it is sent to the end its sign bit points at,
    // the same end as the infinity of that sign, so every Real gives some code.
    if (std::isnan(value)) return std::signbit(value) ? lowest_code : highest_code;
    const double v = value;
    // Far outside the range, infinities included; this also keeps the arithmetic below
    // to values whose fraction it can see.
    if (v >= highest_code + 1.0) return highest_code;
    if (v <= lowest_code - 1.0) return lowest_code;

    // Ties to even by hand, so the result owes nothing to the current rounding mode. floor
    // is exact, and so is the fraction: both parts are multiples of the value's last bit.
    const double below = std::floor(v);
    const double fraction = v - below;
    double rounded = below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) rounded = below + 1.0;
    // Just past either end, e.g. 32767.5 goes up to 32768 and -32768.75 down to -32769.
    if (rounded > highest_code) return highest_code;
    if (rounded < lowest_code) return lowest_code;
    return static_cast<std::int16_t>(rounded);
}

Real increment(Real value) {
    return value + Real{1};
}

std::string format_real(Real value) {
    if (value == 0) return " 0";
    const std::string sign = std::signbit(value) ? "-" : " ";
    // The guide never shows an infinity or a NaN, but they get a short text of their own
    // rather than digits made up from nothing.
    if (std::isnan(value)) return " NAN";
    if (std::isinf(value)) return sign + "INF";

    DecimalDigits decimal = sixteen_digits(std::fabs(value));
    std::string digits(decimal.digits.data(), static_cast<std::size_t>(shown_digits));
    int first_power = decimal.first_power;

    // The cut at the eighth digit rounds halves away from zero, unlike the binary rounding.
    if (decimal.digits[shown_digits] >= '5') {
        // `end` is one past the digit that the carry reaches.
        std::size_t end = digits.size();
        while (end > 0 && digits[end - 1] == '9') digits[--end] = '0';
        if (end > 0) {
            ++digits[end - 1];
        } else {
            digits = "1";
            ++first_power;
        }
    }
    digits.erase(digits.find_last_not_of('0') + 1);

    const int n = static_cast<int>(digits.size());
    const int last_power = first_power - n + 1;
    // At most 7 digits on either side of the decimal point, or else scientific.
    if (last_power >= -shown_digits && last_power + n <= shown_digits)
        return sign + plain_text(digits, last_power + n);
    return sign + scientific_text(digits, first_power);
}

}  // namespace console
