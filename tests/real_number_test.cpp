// The display text of a Real, its conversion to a color code and the stepping increment.
#include "console/real_number.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using console::format_real;
using console::increment;
using console::Real;
using console::to_color_code;

Real from_bits(std::uint32_t bits) {
    return std::bit_cast<Real>(bits);
}

std::uint32_t bits_of(Real value) {
    return std::bit_cast<std::uint32_t>(value);
}

struct FormatCase {
    Real value;
    const char* text;
};

void expect_formats(const std::vector<FormatCase>& cases) {
    for (const FormatCase& c : cases) {
        EXPECT_EQ(format_real(c.value), c.text)
            << "bits 0x" << std::hex << bits_of(c.value) << " value " << std::scientific
            << static_cast<double>(c.value);
    }
}

TEST(FormatReal, ShowsTheReferenceValues) {
    expect_formats({
        {0.0f, " 0"},
        {-0.0f, " 0"},
        {7.0f, " 7"},
        {15.0f, " 15"},
        {-1.0f, "-1"},
        {0.5f, " .5"},
        {-0.4f, "-.4"},
        {3.6f, " 3.6"},
        {7.25f, " 7.25"},
        {1.0f / 3, " .3333333"},
        {2.0f / 3, " .6666667"},
        {0.01f, " .01"},
        {0.0000001f, " .0000001"},
        {0.00000015f, " 1.5E-07"},
        {0.00000001f, " 1E-08"},
        {0.1234567f, " .1234567"},
        {0.01234568f, " 1.234568E-02"},
        {100000.01f, " 100000"},
        {1234567.0f, " 1234567"},
        {1234566.5f, " 1234567"},
        {9999999.0f, " 9999999"},
        {10000000.0f, " 1E+07"},
        {12345678.0f, " 1.234568E+07"},
        {12345665.0f, " 1.234567E+07"},
        {99999999.0f, " 1E+08"},
        {-12345678.0f, "-1.234568E+07"},
        {std::numeric_limits<Real>::max(), " 3.402823E+38"},
        {std::numeric_limits<Real>::denorm_min(), " 1.401298E-45"},
    });
}

// Exact binary ties at the eighth digit: the cut rounds them up even where the seventh digit
// is even, so a correctly rounded 7-digit conversion (ties to even) gets them wrong.
TEST(FormatReal, ExactTieAtTheEighthDigitRoundsAwayFromZero) {
    expect_formats({
        {0x1.0a0000p+0f, " 1.039063"},     // 1.0390625
        {-0x1.0a0000p+0f, "-1.039063"},
        {0x1.d00000p-4f, " .1132813"},     // 0.11328125
        {0x1.000000p-11f, " 4.882813E-04"},  // 0.00048828125
        {10000005.0f, " 1.000001E+07"},
        {1234567.5f, " 1234568"},
        {123456.625f, " 123456.6"},  // 1234566|25: below the half, dropped
    });
}

// The eighth digit is judged on the 16-digit form, never on a shorter rounding of it.
TEST(FormatReal, EighthDigitFourFollowedByNinesIsDropped) {
    // Exactly 2.37395449999999893504E+20; 16 digits 2.373954499999999. Rounding to eight
    // digits first would make the eighth digit a 5 and carry into the seventh.
    expect_formats({
        {from_bits(0x614de861u), " 2.373954E+20"},
        {-from_bits(0x614de861u), "-2.373954E+20"},
    });
}

TEST(FormatReal, CarriesThroughNines) {
    expect_formats({
        // 16 digits 1.999999880790710: all six nines carry into the first digit.
        {0x1.fffffep+0f, " 2"},
        // 16 digits 9.999999974752427E-07: the carry leaves the single digit 1 one place
        // further left, which then fits the plain notation.
        {0.000001f, " .000001"},
        // 16 digits 1.999999881263648E-07: uncut it needs 14 decimals; carried it is 2E-07.
        {from_bits(0x3456bf94u), " .0000002"},
        {from_bits(0x34a10fafu), " .0000003"},  // 2.999999821895472E-07
        {from_bits(0x350637bdu), " .0000005"},  // 4.999999987376214E-07
        // 16 digits 9.999998695775503E-08: carries only into the seventh digit.
        {0.00000009999999f, " 9.999999E-08"},
    });
}

// Plain notation holds at most seven digits on either side of the point.
TEST(FormatReal, SwitchesNotationAtSevenDigitsEachSide) {
    expect_formats({
        {9999999.5f, " 1E+07"},   // held as 10000000
        {999999.95f, " 999999.9"},  // held as 999999.9375
        {9999998.0f, " 9999998"},
        {-9999999.0f, "-9999999"},
        {0.099999994f, " 9.999999E-02"},  // 16 digits 9.999999403953552E-02
        {0.1f, " .1"},
        {from_bits(0x33d6bf94u), " 9.999999E-08"},  // 9.999999406318238E-08, just below 1E-07
        {from_bits(0x33d6bf9bu), " .0000001"},      // 1.000000438011739E-07
        {from_bits(0x33d6bf9cu), " 1.000001E-07"},  // 1.000000509066012E-07
        {from_bits(0x350637bcu), " 4.999999E-07"},  // 4.999999418942025E-07
        {0.0000012f, " .0000012"},
        {0.00000125f, " 1.25E-06"},
        {1000000.0f, " 1000000"},
        {0.05f, " .05"},
    });
}

TEST(FormatReal, ExtremeMagnitudes) {
    expect_formats({
        {std::numeric_limits<Real>::lowest(), "-3.402823E+38"},
        {-std::numeric_limits<Real>::denorm_min(), "-1.401298E-45"},
        {std::numeric_limits<Real>::min(), " 1.175494E-38"},  // 1.175494350822288E-38
        {1e38f, " 1E+38"},
        {1e-9f, " 1E-09"},
        {1e10f, " 1E+10"},
    });
}

TEST(FormatReal, NonFiniteValuesGiveAShortText) {
    const Real values[] = {std::numeric_limits<Real>::infinity(),
                           -std::numeric_limits<Real>::infinity(),
                           std::numeric_limits<Real>::quiet_NaN(),
                           -std::numeric_limits<Real>::quiet_NaN()};
    for (Real value : values) {
        const std::string text = format_real(value);
        EXPECT_GE(text.size(), 2u) << text;
        EXPECT_LE(text.size(), 13u) << text;
    }
    EXPECT_EQ(format_real(values[0]), " INF");
    EXPECT_EQ(format_real(values[1]), "-INF");
}

// The exponent of the 7th significant digit of a positive finite value.
int seventh_digit_power(double magnitude) {
    return static_cast<int>(std::floor(std::log10(magnitude))) - 6;
}

// A spread of bit patterns over the whole range, both signs, subnormals included.
TEST(FormatReal, EveryTextIsShortAndReadsBackAsTheValue) {
    constexpr std::uint64_t stride = 30011;  // prime, so the low fraction bits vary too
    int checked = 0;
    for (std::uint64_t bits = 1; bits <= 0xffffffffu; bits += stride) {
        const Real value = from_bits(static_cast<std::uint32_t>(bits));
        if (!std::isfinite(value) || value == 0) continue;
        const std::string text = format_real(value);
        ASSERT_GE(text.size(), 2u) << text;
        ASSERT_LE(text.size(), 13u) << text;
        ASSERT_EQ(text[0], value < 0 ? '-' : ' ') << text;
        ASSERT_EQ(text.find(' ', 1), std::string::npos) << text;

        char* end = nullptr;
        const double read_back = std::strtod(text.c_str(), &end);
        ASSERT_EQ(*end, '\0') << text;
        // Off by at most half a unit of the seventh digit, plus the 16-digit step's rounding.
        const double value_d = value;
        const double half_unit = 0.5 * std::pow(10.0, seventh_digit_power(std::fabs(value_d)));
        ASSERT_LE(std::fabs(read_back - value_d), half_unit * (1 + 1e-8))
            << text << " for " << std::scientific << value_d;
        ++checked;
    }
    EXPECT_GT(checked, 100000);
}

struct CodeCase {
    Real value;
    std::int16_t code;
};

void expect_codes(const std::vector<CodeCase>& cases) {
    for (const CodeCase& c : cases) {
        EXPECT_EQ(to_color_code(c.value), c.code)
            << "bits 0x" << std::hex << bits_of(c.value) << " value " << std::scientific
            << static_cast<double>(c.value);
    }
}

TEST(ToColorCode, RoundsToNearestTiesToEven) {
    expect_codes({
        {0.5f, 0},
        {1.5f, 2},
        {2.5f, 2},
        {3.5f, 4},
        {6.5f, 6},
        {14.5f, 14},
        {15.5f, 16},
        {16.5f, 16},
        {17.5f, 18},
        {3.6f, 4},
        {7.25f, 7},
        {-0.5f, 0},
        {-0.6f, -1},
        {-1.5f, -2},
        {-2.5f, -2},
        {-0.0f, 0},
        {std::numeric_limits<Real>::denorm_min(), 0},
        {-std::numeric_limits<Real>::denorm_min(), 0},
        // The Real just below one half: adding 0.5 in float would round up to 1.
        {0x1.fffffep-2f, 0},
        {0x1.000002p-1f, 1},  // just above one half
        {0x1.7ffffep+0f, 1},  // just below 1.5
        {32767.4f, 32767},
        {32766.5f, 32766},
        {-32768.5f, -32768},
        {-32767.5f, -32768},
    });
}

// Values without a code of their own go to the nearest end of the range; a NaN goes to the
// end of its sign, like the infinity of that sign.
TEST(ToColorCode, ValuesOutsideTheRangeGiveTheNearestEnd) {
    constexpr std::int16_t lowest = -32768;
    constexpr std::int16_t highest = 32767;
    expect_codes({
        {32767.5f, highest},  // a tie that would go up to 32768
        {32768.0f, highest},
        {1e9f, highest},
        {std::numeric_limits<Real>::max(), highest},
        {std::numeric_limits<Real>::infinity(), highest},
        {-32769.0f, lowest},
        {-32768.75f, lowest},
        {-1e9f, lowest},
        {std::numeric_limits<Real>::lowest(), lowest},
        {-std::numeric_limits<Real>::infinity(), lowest},
    });
    EXPECT_EQ(to_color_code(std::numeric_limits<Real>::quiet_NaN()), highest);
    EXPECT_EQ(to_color_code(-std::numeric_limits<Real>::quiet_NaN()), lowest);
}

TEST(Increment, AddsOneRoundedOnceToNearestEven) {
    struct Case {
        Real value;
        Real sum;
    };
    const Case cases[] = {
        {15.0f, 16.0f},
        {7.0f, 8.0f},
        {14.5f, 15.5f},
        {-1.0f, 0.0f},
        {-0.5f, 0.5f},
        {0.1f, 1.1f},                // 1.10000002384185791015625, the Real nearest 1.1
        {16777216.0f, 16777216.0f},  // 16777217 is a tie; the even neighbour is below
        {16777218.0f, 16777220.0f},  // 16777219 is a tie; the even neighbour is above
        {std::numeric_limits<Real>::denorm_min(), 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bits_of(increment(c.value)), bits_of(c.sum)) << c.value;
    }
    EXPECT_EQ(format_real(increment(0.1f)), " 1.1");
}

TEST(Increment, HalfwayValueNeverMeetsTheWrapValue) {
    Real value = 14.5f;
    std::vector<int> codes;
    for (int step = 0; step < 5; ++step) {
        EXPECT_NE(value, 16.0f) << "step " << step;
        codes.push_back(to_color_code(value));
        value = increment(value);
    }
    EXPECT_EQ(codes, (std::vector<int>{14, 16, 16, 18, 18}));
    EXPECT_EQ(value, 19.5f);
}

}  // namespace
