// The prompted number input: the number syntax of a typed line, and ask_number, which asks
// until a line holds exactly one number.
#include "console/number_input.h"

#include "console/console.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace console {

namespace {

constexpr char blank = ' ';

// Digits of the mantissa that take part in the value; any after these are dropped unrounded.
constexpr std::size_t significant_digits_kept = 18;

// Decimal exponents are clamped here while they are read and summed, so that an exponent of
// any length saturates instead of wrapping. A millionth power of ten is far outside the double
// range in both directions, so clamping never changes the outcome.
constexpr std::int64_t exponent_limit = 1'000'000;

// Decimal magnitudes past these are decided without asking the converter: above the double
// range (10^309 and more), or below half its smallest subnormal (about 2.5E-324).
constexpr std::int64_t highest_double_magnitude = 309;
constexpr std::int64_t lowest_double_magnitude = -325;

// The largest Real plus half its last step, 2^128 - 2^103. A double at or above it rounds to
// infinity as a Real (at exactly this value the tie goes to the even neighbour, 2^128).
constexpr double real_overflow_threshold = 0x1.ffffffp+127;

constexpr std::int64_t int16_lowest = -32768;
constexpr std::int64_t int16_highest = 32767;
constexpr std::int64_t int32_lowest = -2147483648LL;
constexpr std::int64_t int32_highest = 2147483647LL;
constexpr std::uint64_t radix_digits_limit = 0xFFFFFFFFULL;

// Reads the text byte by byte. Past the end it reads as NUL, which no rule takes as part of a
// number; the end check goes by position, so a NUL inside the text is still junk.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    void advance() { ++pos_; }
    void skip_blanks() {
        while (pos_ < text_.size() && text_[pos_] == blank) ++pos_;
    }
    // The decimal form ignores blanks inside the number, so it always looks past them.
    char peek_past_blanks() {
        skip_blanks();
        return peek();
    }
    bool only_blanks_left() {
        skip_blanks();
        return pos_ == text_.size();
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

bool is_suffix(char c) { return c == '!' || c == '#' || c == '%' || c == '&'; }

std::int64_t saturated(std::int64_t value) { return std::clamp(value, -exponent_limit, exponent_limit); }

ScanResult number(Real value) { return {ScanOutcome::Number, value}; }
ScanResult outcome(ScanOutcome what) { return {what, 0}; }

// What the decimal form read: value = digits x 10^scale, with the sign apart.
struct DecimalNumber {
    bool negative = false;
    std::string digits;  // significant digits only: no leading zero, at most the kept number
    std::int64_t scale = 0;
    bool has_point = false;
    bool has_exponent = false;

    void add_digit(char digit) {
        if (digits.empty() && digit == '0') {
            // A leading zero only moves the point.
            if (has_point) scale = saturated(scale - 1);
        } else if (digits.size() < significant_digits_kept) {
            digits.push_back(digit);
            if (has_point) scale = saturated(scale - 1);
        } else if (!has_point) {
            // A dropped digit before the point still makes the number ten times larger.
            scale = saturated(scale + 1);
        }
    }
};

// The nearest double of the decimal value and the nearest Real of that double; empty when the
// value is too large for either.
struct Rounded {
    double as_double = 0;
    Real as_real = 0;
};

std::optional<Rounded> round_magnitude(const std::string& digits, std::int64_t scale) {
    if (digits.empty()) return Rounded{};
    // The value lies in [10^magnitude, 10^(magnitude + 1)).
    const std::int64_t magnitude = static_cast<std::int64_t>(digits.size()) - 1 + scale;
    if (magnitude >= highest_double_magnitude) return std::nullopt;
    if (magnitude < lowest_double_magnitude) return Rounded{};

    // from_chars rounds correctly (to nearest, ties to even), which a digit-by-digit
    // accumulation in floating point would not.
    const std::string text = digits + 'e' + std::to_string(scale);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Out of range both ways: too large is Overflow, too small is a double zero.
        if (magnitude > 0) return std::nullopt;
        return Rounded{};
    }
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;

    // Checked in double so the narrowing below never meets a value outside the Real range.
    if (!(value < real_overflow_threshold)) return std::nullopt;
    // Narrowing rounds to nearest, ties to even; a value at or below 2^-150 becomes zero.
    return Rounded{value, static_cast<Real>(value)};
}

// The sign, digits and point of a decimal number, into `n`. Returns whether a second point
// ended them.
bool read_mantissa(Reader& in, DecimalNumber& n) {
    char c = in.peek_past_blanks();
    if (c == '+' || c == '-') {
        n.negative = c == '-';
        in.advance();
    }
    bool any_digit = false;
    for (;;) {
        c = in.peek_past_blanks();
        if (is_decimal_digit(c)) {
            any_digit = true;
            n.add_digit(c);
            in.advance();
        } else if (c == '.' && !n.has_point) {
            n.has_point = true;
            in.advance();
        } else if (c == '.') {
            // After a digit the second point is junk for the end check ("1.2.3"); with no digit
            // yet it is swallowed, so ".." still reads as a number.
            if (!any_digit) in.advance();
            return true;
        } else {
            return false;
        }
    }
}

// An exponent (E or D, a sign, digits), where one follows, into `n`.
void read_exponent(Reader& in, DecimalNumber& n) {
    char c = in.peek_past_blanks();
    if (c != 'E' && c != 'e' && c != 'D' && c != 'd') return;
    n.has_exponent = true;
    in.advance();
    bool exponent_negative = false;
    c = in.peek_past_blanks();
    if (c == '+' || c == '-') {
        exponent_negative = c == '-';
        in.advance();
    }
    std::int64_t exponent = 0;
    while (is_decimal_digit(c = in.peek_past_blanks())) {
        exponent = saturated(exponent * 10 + (c - '0'));
        in.advance();
    }
    n.scale = saturated(n.scale + (exponent_negative ? -exponent : exponent));
}

// Whether a type suffix that follows (% or &) admits the number, whose value is `exact`; it
// is taken from the input.
bool suffix_admits(Reader& in, const DecimalNumber& n, double exact) {
    const char c = in.peek_past_blanks();
    if (!is_suffix(c)) return true;
    in.advance();
    const bool integral = !n.has_point && !n.has_exponent;
    if (c == '%') return integral && exact >= int16_lowest && exact <= int16_highest;
    if (c == '&') return integral && exact >= int32_lowest && exact <= int32_highest;
    return true;
}

ScanResult scan_decimal(Reader& in) {
    DecimalNumber n;
    if (!read_mantissa(in, n)) read_exponent(in, n);

    const std::optional<Rounded> rounded = round_magnitude(n.digits, n.scale);
    if (!rounded) return outcome(ScanOutcome::Overflow);
    // Zero carries no sign, however it was written or reached.
    const Real value = (n.negative && rounded->as_real != 0) ? -rounded->as_real : rounded->as_real;
    // Exact for every integer that could pass the range checks below, unlike the Real.
    const double exact = n.negative ? -rounded->as_double : rounded->as_double;
    if (!suffix_admits(in, n, exact)) return outcome(ScanOutcome::TypeMismatch);

    return in.only_blanks_left() ? number(value) : outcome(ScanOutcome::BadInput);
}

std::optional<unsigned> radix_digit(char c, unsigned base) {
    unsigned value = 0;
    if (c >= '0' && c <= '9') {
        value = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
        value = static_cast<unsigned>(c - 'A') + 10;
    } else if (c >= 'a' && c <= 'f') {
        value = static_cast<unsigned>(c - 'a') + 10;
    } else {
        return std::nullopt;
    }
    if (value >= base) return std::nullopt;
    return value;
}

// The radix form is read strictly: no blank is skipped until the number has ended.
ScanResult scan_radix(Reader& in) {
    in.advance();  // the '&'
    unsigned base = 8;
    char c = in.peek();
    if (c == 'H' || c == 'h') {
        base = 16;
        in.advance();
    } else if (c == 'O' || c == 'o') {
        in.advance();
    }

    bool negative = false;
    c = in.peek();
    if (c == '+' || c == '-') {
        negative = c == '-';
        in.advance();
    }

    std::uint64_t digits = 0;
    bool too_wide = false;
    while (const std::optional<unsigned> digit = radix_digit(in.peek(), base)) {
        if (!too_wide) {
            digits = digits * base + *digit;
            too_wide = digits > radix_digits_limit;
        }
        in.advance();
    }
    if (too_wide) return outcome(ScanOutcome::Overflow);

    const char suffix = is_suffix(in.peek()) ? in.peek() : '\0';
    if (suffix != '\0') in.advance();

    const std::uint32_t bits = static_cast<std::uint32_t>(negative ? 0 - digits : digits);
    // Without a long-integer suffix a value that fits in 16 bits is read as a 16-bit integer,
    // which is what makes &HFFFF come out as -1.
    const std::int64_t integer = (suffix != '&' && (bits >> 16) == 0)
                                     ? static_cast<std::int64_t>(static_cast<std::int16_t>(bits))
                                     : static_cast<std::int64_t>(static_cast<std::int32_t>(bits));
    const std::int64_t signed_digits =
        negative ? -static_cast<std::int64_t>(digits) : static_cast<std::int64_t>(digits);

    if (suffix == '%' && !(integer >= int16_lowest && integer <= int16_highest))
        return outcome(ScanOutcome::TypeMismatch);
    if (suffix == '&' && !(signed_digits >= int32_lowest && signed_digits <= int32_highest))
        return outcome(ScanOutcome::TypeMismatch);

    // Through double, which holds every 32-bit integer exactly, so there is one rounding.
    const Real value = static_cast<Real>(static_cast<double>(integer));
    return in.only_blanks_left() ? number(value) : outcome(ScanOutcome::BadInput);
}

}  // namespace

ScanResult scan_number(std::string_view text) {
    Reader in(text);
    in.skip_blanks();
    if (in.peek() == '&') return scan_radix(in);
    return scan_decimal(in);
}

// Asks until a line holds exactly one number. Everything goes to the screen as write_char and
// new_line write it, so the prompt wraps where it must and the window scrolls at its bottom.
Real Console::ask_number(std::string_view prompt) {
    for (;;) {
        screen_.write_text(prompt);
        const std::string text = edit_line();
        new_line();
        const ScanResult result = scan_number(text);
        if (result.outcome == ScanOutcome::Number) return result.value;
        if (result.outcome == ScanOutcome::Overflow || result.outcome == ScanOutcome::TypeMismatch) {
            new_line();
            const std::string_view message = result.outcome == ScanOutcome::Overflow ? "Overflow" : "Type mismatch";
            screen_.write_text(message);
        }
        new_line();
        screen_.write_text("Redo from start");
        new_line();
    }
}

}  // namespace console
