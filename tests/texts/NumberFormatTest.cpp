// Number texts: fixed-point with 15 significant digits, rounding half away
// from zero on the decimal text, the locale's separators, percentages and
// hexadecimal.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "format/NumberFormat.h"

using namespace Telvarin;

namespace {

// Every test starts and ends with the English separators.
class NumberTextTest : public ::testing::Test {
protected:
    // The separators are a setting that outlasts a call, not an argument of FormatNumber, so
    // without the reset a test that changes them would alter the results of the next one.
    void SetUp() override { SetNumberSeparators({",", "."}); }
    void TearDown() override { SetNumberSeparators({",", "."}); }
};

struct TNumberCase {
    long double Value;
    int Decimals;
    const char* Expected;
};

TEST_F(NumberTextTest, FormatNumberRoundsTheFifteenDigitDecimalTextHalfAwayFromZero)
{
    // Rounding happens twice, first to 15 significant digits and then to the decimals asked for.
    // The double 2.675 lies slightly below that value, reads 2.67500000000000 in 15 digits and so
    // becomes 2.68. Places beyond the 15 digits are filled with 0, before the decimal point as
    // well as after it. A negative value that rounds to zero loses its sign, as -0.04 does, and -1
    // decimals gives a whole number just as 0 does.
    const TNumberCase cases[] = {
        {9800.0L, 0, "9,800"},
        {29.97L, 3, "29.970"},
        // The binary values lie just below the half; their 15-digit decimal
        // text does not.
        {static_cast<long double>(2.675), 2, "2.68"},
        {static_cast<long double>(1.005), 2, "1.01"},
        {static_cast<long double>(0.285), 2, "0.29"},
        // Halves go away from zero, not to even.
        {0.5L, 0, "1"},
        {1.5L, 0, "2"},
        {2.5L, 0, "3"},
        {-2.5L, 0, "-3"},
        {0.25L, 1, "0.3"},
        {6.25L, 1, "6.3"},
        {0.24L, 1, "0.2"},
        // Carries through every digit and across a group boundary.
        {99.95L, 1, "100.0"},
        {999999.5L, 0, "1,000,000"},
        {9.96L, 1, "10.0"},
        {1234567.891L, 2, "1,234,567.89"},
        {-1234567.891L, 2, "-1,234,567.89"},
        {100.0L, 1, "100.0"},
        {0.0L, 1, "0.0"},
        {0.0L, 0, "0"},
        {0.0004L, 3, "0.000"},
        {0.0005L, 3, "0.001"},
        {0.000123L, 6, "0.000123"},
        {-0.04L, 1, "0.0"},
        {999.0L, 0, "999"},
        {1000.0L, 0, "1,000"},
        {12345.0L, 2, "12,345.00"},
        // Digits past the fifteenth significant one are not kept.
        {static_cast<long double>(0.1 + 0.2), 17, "0.30000000000000000"},
        {123456789012345678.0L, 0, "123,456,789,012,346,000"},
        {static_cast<long double>(1.0 / 3.0), 16, "0.3333333333333330"},
        {42.0L, -1, "42"},
    };
    for (const TNumberCase& c : cases)
        EXPECT_EQ(FormatNumber(c.Value, c.Decimals), c.Expected)
            << "value " << static_cast<double>(c.Value) << " decimals " << c.Decimals;
}

TEST_F(NumberTextTest, FormatNumberWritesNotANumberAndInfinity)
{
    // These texts carry no decimals although one is asked for, and infinity keeps its sign.
    EXPECT_EQ(FormatNumber(std::numeric_limits<long double>::quiet_NaN(), 1), "NAN");
    EXPECT_EQ(FormatNumber(std::numeric_limits<long double>::infinity(), 1), "INF");
    EXPECT_EQ(FormatNumber(-std::numeric_limits<long double>::infinity(), 1), "-INF");
}

TEST_F(NumberTextTest, FormatNumberUsesTheLocaleSeparators)
{
    SetNumberSeparators({".", ","});
    EXPECT_EQ(FormatNumber(9800.0L, 0), "9.800");
    EXPECT_EQ(FormatNumber(29.97L, 3), "29,970");
    EXPECT_EQ(FormatNumber(1234567.5L, 1), "1.234.567,5");
    // FormatPercent takes its decimal separator from the same setting.
    EXPECT_EQ(FormatPercent(39, 40), "97,5");

    // Separators of more than one byte (a no-break space in UTF-8) and none.
    SetNumberSeparators({"\xC2\xA0", ","});
    // The literal is split because a hex escape takes in all the hex digits that follow it:
    // written in one piece, \xA0 and 234 would be read as a single escape.
    EXPECT_EQ(FormatNumber(1234567.0L, 0), "1\xC2\xA0"
                                           "234\xC2\xA0"
                                           "567");
    SetNumberSeparators({"", "."});
    // An empty thousands separator turns grouping off and leaves the decimals alone.
    EXPECT_EQ(FormatNumber(1234567.25L, 2), "1234567.25");
    EXPECT_EQ(NumberSeparators().Thousands, "");
}

TEST_F(NumberTextTest, DefaultSeparatorsAreEnglish)
{
    // Looks at a newly made object, not at the current setting, which SetUp has already made
    // English.
    const TNumberSeparators defaults;
    EXPECT_EQ(defaults.Thousands, ",");
    EXPECT_EQ(defaults.Decimal, ".");
}

struct TPercentCase {
    std::uint32_t Part;
    std::uint32_t Whole;
    const char* Expected;
};

TEST_F(NumberTextTest, FormatPercentHasOneDecimal)
{
    // Part times 100 can exceed 32 bits: 0xFFFFFFFF of 1 gives 429,496,729,500.0. Because of the
    // rounding, 100.0 does not mean the whole and 0.0 does not mean nothing: 9995 of 10000 is
    // 99.95, and 1 of 2001 is about 0.04998.
    const TPercentCase cases[] = {
        {39, 40, "97.5"},
        {40, 40, "100.0"},
        {0, 40, "0.0"},
        {1, 3, "33.3"},
        {2, 3, "66.7"},
        {1, 8, "12.5"},
        {1, 16, "6.3"},   // 6.25 rounds away from zero
        {1, 1600, "0.1"}, // 0.0625
        {1, 2001, "0.0"},
        {999, 1000, "99.9"},
        {9995, 10000, "100.0"}, // 99.95
        {0xFFFFFFFF, 0xFFFFFFFF, "100.0"},
        {0xFFFFFFFE, 0xFFFFFFFF, "100.0"},
        {1, 0xFFFFFFFF, "0.0"},
        {0xFFFFFFFF, 1, "429,496,729,500.0"},
        {0x7FFFFFFF, 0xFFFFFFFF, "50.0"},
    };
    for (const TPercentCase& c : cases)
        EXPECT_EQ(FormatPercent(c.Part, c.Whole), c.Expected) << c.Part << " of " << c.Whole;
}

TEST_F(NumberTextTest, FormatHexIsUpperCaseAndZeroPadded)
{
    struct TCase {
        std::uint64_t Value;
        int Digits;
        const char* Expected;
    };
    // Digits is a least width, not a limit: 0x1B5 with 2 keeps its three digits. Zero with a width
    // of 0 still gives one character.
    const TCase cases[] = {
        {0x0, 2, "00"},
        {0xB3, 2, "B3"},
        {0x1B5, 2, "1B5"},
        {0x5, 4, "0005"},
        {0xab, 0, "AB"},
        {0x0, 0, "0"},
        {0xFFFFFFFF, 8, "FFFFFFFF"},
        {0x3C0C2C, 8, "003C0C2C"},
        {0xFFFFFFFFFFFFFFFF, 1, "FFFFFFFFFFFFFFFF"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FormatHex(c.Value, c.Digits), c.Expected);
}

} // namespace
