// The number syntax of a typed line: the decimal and the radix forms, their suffixes, overflow.
#include "console/number_input.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using console::Real;
using console::scan_number;
using console::ScanOutcome;
using namespace std::string_literals;

struct Case {
    std::string text;
    ScanOutcome outcome;
    Real value = 0;  // compared only for ScanOutcome::Number, bit for bit
};

constexpr auto Number = ScanOutcome::Number;
constexpr auto Bad = ScanOutcome::BadInput;
constexpr auto Overflow = ScanOutcome::Overflow;
constexpr auto Mismatch = ScanOutcome::TypeMismatch;

constexpr Real largest_real = 0x1.fffffep127f;
constexpr Real smallest_subnormal = 0x1p-149f;

const char* name(ScanOutcome outcome) {
    switch (outcome) {
        case ScanOutcome::Number: return "Number";
        case ScanOutcome::BadInput: return "BadInput";
        case ScanOutcome::Overflow: return "Overflow";
        case ScanOutcome::TypeMismatch: return "TypeMismatch";
    }
    return "?";
}

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        const console::ScanResult result = scan_number(c.text);
        EXPECT_EQ(name(result.outcome), std::string(name(c.outcome)));
        if (c.outcome == ScanOutcome::Number && result.outcome == ScanOutcome::Number) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(result.value), std::bit_cast<std::uint32_t>(c.value))
                << "got " << result.value << ", expected " << c.value;
        }
    }
}

// Expected values near rounding boundaries were worked out with exact rational arithmetic:
// the decimal value (after dropping digits past the 18th), rounded to the nearest double,
// then to the nearest single, ties to even each time.
TEST(ScanNumber, DecimalForm) {
    check({
        // Plain numbers, signs and blanks.
        {"5", Number, 5},
        {"", Number, 0},
        {"     ", Number, 0},
        {"-3", Number, -3},
        {"+7", Number, 7},
        {" 1 5 ", Number, 15},
        {"- 5", Number, -5},
        {"1 000", Number, 1000},
        {"  - 1 2 . 5 E - 1 ", Number, -1.25f},
        {"7.5", Number, 7.5f},
        {".5", Number, 0.5f},
        {"0.1", Number, 0x1.99999ap-4f},
        {"1E1", Number, 10},
        {"1d1", Number, 10},
        {"2.5D+2", Number, 250},
        {"2.5e2", Number, 250},
        {"1 E 2", Number, 100},
        {"1E-1", Number, 0x1.99999ap-4f},
        {"1E", Number, 1},
        {"1E+", Number, 1},
        {"1E0000000000000000000000000000005", Number, 100000},

        // Numbers with no significant digit are +0, whatever the sign.
        {"-0", Number, 0},
        {"-0.000E5", Number, 0},
        {"-", Number, 0},
        {"+", Number, 0},
        {".", Number, 0},
        {"E5", Number, 0},
        {"-E5", Number, 0},
        {"..", Number, 0},
        {". .", Number, 0},
        {"0E99999999999999999999", Number, 0},

        // Not exactly one number.
        {"abc", Bad},
        {"12abc", Bad},
        {"12eabc", Bad},
        {"5,6", Bad},
        {"1,000", Bad},
        {"1.2.3", Bad},
        {"1..", Bad},
        {"...", Bad},
        {"..5", Bad},
        {"..E5", Bad},
        {"--5", Bad},
        {"+-5", Bad},
        {"1E--5", Bad},
        {"1E5.5", Bad},
        {"1\t", Bad},
        {"5\xB0", Bad},
        {"\xFF", Bad},
        {"5\0"s, Bad},

        // Too large, and too small to notice.
        {"1E39", Overflow},
        {"1E400", Overflow},
        {"1E308", Overflow},
        {"1.7976931348623157E308", Overflow},
        {"1E99999999999999999999", Overflow},
        {"1E-99999999999999999999", Number, 0},
        {"1E-50", Number, 0},
        {"-1E-50", Number, 0},
        {"1E-324", Number, 0},
        {"3E-320", Number, 0},
        {std::string(255, '9'), Overflow},
        {"1E39 x", Overflow},
        {"1E39%", Overflow},

        // The top of the Real range. 2^128 - 2^103 is halfway between the largest Real and
        // 2^128; a decimal below it still overflows when its double is that halfway point.
        {"3.4028235E+38", Number, largest_real},
        {"3.4028236E+38", Overflow},
        {"3.4028235677973364E+38", Number, largest_real},
        {"3.4028235677973365E+38", Overflow},
        {"340282356779733661637539395458142568448", Overflow},
        {"340282356779733623858607532500980858880", Number, largest_real},
        // The exact midpoint between the two doubles next to that halfway point: taken in
        // full it would round up and overflow, but only 18 digits of it count.
        {"340282356779733642748073463979561713664", Number, largest_real},
        {"-3.4028235E+38", Number, -largest_real},

        // The bottom: subnormals, and the tie at 2^-150 going to even (zero).
        {"1.17549435E-38", Number, 0x1p-126f},
        {"1.401298E-45", Number, smallest_subnormal},
        {"-1.401298E-45", Number, -smallest_subnormal},
        {"7.1E-46", Number, smallest_subnormal},
        {"7E-46", Number, 0},
        {"7.00649232162408535E-46", Number, 0},
        // Above 2^-150 but within half a double step of it: the double is 2^-150 itself.
        {"7.0064923216240860E-46", Number, 0},
        {"7.0064923216240862E-46", Number, smallest_subnormal},
        // 3 x 2^-150, halfway between one and two smallest steps.
        {"2.10194769648722561E-45", Number, 2 * smallest_subnormal},

        // Ties and double rounding in the middle of the range.
        {"123456789", Number, 123456792},
        {"16777217", Number, 16777216},
        {"16777219", Number, 16777220},
        {"-16777219", Number, -16777220},
        {"16777217.000000001", Number, 16777216},
        {"16777217.000000002", Number, 16777218},
        // In full (and with 19 digits, or rounded to 18) this lies past the midpoint of the
        // doubles around 16777217 and would give 16777218; cut after 18 digits it stays on
        // the tie.
        {"16777217.00000000187", Number, 16777216},
        {"16777217.000000001863", Number, 16777216},
        {"16777217.0000000019", Number, 16777218},

        // Digits past the 18th still place the point.
        {"1234567890123456789012345", Number, 0x1.056e1p+80f},
        {".000000000000000000001234567890123456789", Number, 0x1.75201p-70f},
        {"1" + std::string(300, '0') + "E-300", Number, 1},
        {"." + std::string(300, '0') + "1E301", Number, 1},

        // Type suffixes.
        {"5%", Number, 5},
        {"5.5%", Mismatch},
        {"5.%", Mismatch},
        {"1E2%", Mismatch},
        {"1E%", Mismatch},
        {"..%", Mismatch},
        {"40000%", Mismatch},
        {"32767%", Number, 32767},
        {"-32768%", Number, -32768},
        {"32768%", Mismatch},
        {"-32769%", Mismatch},
        {"40000&", Number, 40000},
        {"1.5&", Mismatch},
        {"2147483647&", Number, 2147483648.0f},
        {"-2147483648&", Number, -2147483648.0f},
        {"2147483648&", Mismatch},
        {"-2147483649&", Mismatch},
        {"1.5#", Number, 1.5f},
        {"1.5!", Number, 1.5f},
        {"12 !", Number, 12},
        {"12 ! ", Number, 12},
        {"-0%", Number, 0},
        {"12!!", Bad},
        {"12!x", Bad},
        {"5.5% x", Mismatch},
    });
}

TEST(ScanNumber, RadixForm) {
    check({
        {"&HF", Number, 15},
        {"&hf", Number, 15},
        {"&Hff", Number, 255},
        {"&O17", Number, 15},
        {"&o17", Number, 15},
        {"&17", Number, 15},
        {"  &HF  ", Number, 15},
        {"&H+F", Number, 15},
        {"&H0000000FF", Number, 255},
        {"&777777", Number, 262143},

        // 16-bit reading unless the upper half is used or "&" asks for 32 bits.
        {"&HFFFF", Number, -1},
        {"&O177777", Number, -1},
        {"&H8000", Number, -32768},
        {"&H7FFF", Number, 32767},
        {"&HFFFF&", Number, 65535},
        {"&H10000", Number, 65536},
        {"&HFFFFFFFF", Number, -1},
        {"&O37777777777", Number, -1},
        {"&H7FFFFFFF", Number, 2147483648.0f},
        {"&H80000000", Number, -2147483648.0f},

        // Minus negates the 32-bit value before it is read.
        {"&H-F", Number, -15},
        {"&H-1", Number, -1},
        {"&H-8000", Number, -32768},
        {"&H-FFFF", Number, -65535},
        {"&H-10000", Number, -65536},
        {"&H-FFFFFFFF", Number, 1},
        {"&H-0", Number, 0},

        // Empty prefixes.
        {"&H", Number, 0},
        {"&", Number, 0},
        {"&-", Number, 0},
        {"& ", Number, 0},
        {"&H&", Number, 0},

        // Suffixes follow the digits directly.
        {"&HF!", Number, 15},
        {"&HF# ", Number, 15},
        {"&HF !", Bad},
        {"&HFFFF%", Number, -1},
        {"&HFFFFFFFF%", Number, -1},
        {"&H10000%", Mismatch},
        {"&HFFFFFFFF&", Mismatch},
        {"&H80000000&", Mismatch},
        {"&H-80000000&", Number, -2147483648.0f},
        {"&H-FFFFFFFF&", Mismatch},
        {"&HFFFF&%", Bad},

        // Blanks end the number; foreign digits are junk.
        {"&H 1", Bad},
        {"&H -1", Bad},
        {"&H- F", Bad},
        {"&O8", Bad},
        {"&8", Bad},
        {"&HG", Bad},
        {"&H1.5", Bad},

        // Past 32 bits.
        {"&H100000000", Overflow},
        {"&HFFFFFFFFF", Overflow},
        {"&O40000000000", Overflow},
        {"&H100000000 x", Overflow},
    });
}

}  // namespace
