// scan_number on random lines: it never fails, a number it gives is finite and never -0, and
// its answer does not change with blanks around the line or with the case of its letters.
// For lines in the plain decimal form its value is checked against the C library's correctly
// rounded conversion (the nearest double, then the nearest Real).
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/number_input.h"
#include "fuzz/fuzz_input.h"

namespace {

using console::Real;
using console::ScanOutcome;
using console::ScanResult;
using console::scan_number;

std::string describe(const ScanResult& r) {
    switch (r.outcome) {
        case ScanOutcome::Number: return "the number " + std::to_string(r.value);
        case ScanOutcome::BadInput: return "bad input";
        case ScanOutcome::Overflow: return "Overflow";
        case ScanOutcome::TypeMismatch: return "Type mismatch";
    }
    return "?";
}

std::string swap_case(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

void check_line(const std::string& text) {
    const ScanResult result = scan_number(text);
    if (result.outcome == ScanOutcome::Number) {
        fuzzing::require(std::isfinite(result.value), "a number is finite", text);
        fuzzing::require(!(result.value == 0 && std::signbit(result.value)), "a zero is +0", text);
    } else {
        fuzzing::require(result.value == 0, "no value comes with a rejection", text);
    }
    const auto same = [&](const std::string& other, const char* what) {
        const ScanResult again = scan_number(other);
        fuzzing::require(again == result, what, "\"" + text + "\" gives " + describe(result) + ", \"" + other + "\" gives " + describe(again));
    };
    same(" " + text, "leading blanks change nothing");
    same(text + " ", "trailing blanks change nothing");
    same(swap_case(text), "the case of letters changes nothing");
}

// A decimal number built from the fuzzer's bytes: sign, up to 17 digits with a point somewhere
// or nowhere, and an exponent of up to three digits, E or D in either case. Without blanks and
// with at most 17 digits every digit counts, so the value is strtod's rounded to a Real.
void check_decimal(fuzzing::Input& in) {
    std::string text;
    const std::uint8_t shape = in.byte();
    if (shape & 1) text += (shape & 2) ? '-' : '+';
    const std::size_t digits = 1 + in.byte() % 17;
    const std::size_t point = in.byte() % (digits + 2);  // past the digits: no point
    for (std::size_t i = 0; i < digits; ++i) {
        if (i == point) text += '.';
        text += static_cast<char>('0' + in.byte() % 10);
    }
    if (point == digits) text += '.';
    if (shape & 4) {
        static constexpr char kMarkers[] = {'E', 'e', 'D', 'd'};
        text += kMarkers[(shape >> 3) & 3];
        if (shape & 32) text += (shape & 64) ? '-' : '+';
        const std::size_t exponent_digits = 1 + in.byte() % 3;
        for (std::size_t i = 0; i < exponent_digits; ++i) text += static_cast<char>('0' + in.byte() % 10);
    }

    std::string for_strtod = text;
    for (char& c : for_strtod) {
        if (c == 'D' || c == 'd') c = 'e';
    }
    errno = 0;
    const double exact = std::strtod(for_strtod.c_str(), nullptr);
    const bool too_large = (errno == ERANGE && std::isinf(exact)) || std::fabs(exact) > 0x1.ffffffp+127;
    const ScanResult result = scan_number(text);
    if (too_large) {
        fuzzing::require(result.outcome == ScanOutcome::Overflow, "a magnitude beyond the Reals is Overflow",
                         text + " gives " + describe(result));
        return;
    }
    Real expected = static_cast<Real>(exact);
    if (expected == 0) expected = 0;  // +0, whatever the sign
    fuzzing::require(result.outcome == ScanOutcome::Number, "a decimal number is read", text + " gives " + describe(result));
    fuzzing::require(result.value == expected && std::signbit(result.value) == std::signbit(expected),
                     "a decimal number is its nearest Real", text + " gives " + describe(result) + ", expected " + std::to_string(expected));
    check_line(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Input in(data, size);
    check_line(std::string(reinterpret_cast<const char*>(data), size));
    check_decimal(in);
    return 0;
}
