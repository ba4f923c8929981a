/*
 * Pins down decimal numbers through their text: which inputs parse, how values print, and how
 * arithmetic, division and rounding settle the last digit. Most tests build operands from text
 * with a small helper and compare the printed result, so no binary floating-point error enters the
 * expectation. Parameterized tables cover parsing and division. The rest covers conversion from
 * and to double and float, comparison, the limit on decimal places, and which C++ types may
 * construct a decimal at all.
 */
#include "frame/decimal.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

namespace {

using jox::Decimal;
using jox::Rounding;

// A text that does not parse marks the test failed and yields zero, so the test runs on with that
// value. EXPECT is used because a fatal ASSERT needs a function returning void.
Decimal D(const char* text) {
    auto parsed = Decimal::parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? *parsed : Decimal();
}

struct TextCase {
    const char* input;
    const char* printed;  // nullptr: the text is refused
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TextCase. It makes a failing row show its input text.
void PrintTo(const TextCase& c, std::ostream* os) { *os << "[" << c.input << "]"; }

class FrameDecimalText : public ::testing::TestWithParam<TextCase> {};

// A refused row has to return early, since a failed parse holds no value to print.
TEST_P(FrameDecimalText, ParseAndPrint) {
    const TextCase& c = GetParam();
    auto parsed = Decimal::parse(c.input);
    if (!c.printed) {
        EXPECT_FALSE(parsed.ok()) << c.input;
        return;
    }
    ASSERT_TRUE(parsed.ok()) << c.input << ": " << parsed.message();
    EXPECT_EQ(parsed->to_string(), c.printed);
}

// The printed form drops the plus sign, leading zeros, trailing zeros and the sign of zero, and
// writes exponents out: "2.5e+1" gives "25". A point may lack digits on one side but not on both,
// and an exponent needs digits. Spaces around the number are refused, and so is "1e999999",
// although it is well formed. The 30-digit rows hold more digits than a double could keep.
INSTANTIATE_TEST_SUITE_P(
    Frame, FrameDecimalText,
    ::testing::Values(TextCase{"12", "12"}, TextCase{"-0.5", "-0.5"}, TextCase{"1.2300", "1.23"},
                      TextCase{"1e-3", "0.001"}, TextCase{"+7", "7"}, TextCase{"0", "0"}, TextCase{"-0", "0"},
                      TextCase{"0.0000", "0"}, TextCase{"1.5E2", "150"}, TextCase{"2.5e+1", "25"},
                      TextCase{".5", "0.5"}, TextCase{"3.", "3"}, TextCase{"007.10", "7.1"},
                      TextCase{"123456789012345678901234567890", "123456789012345678901234567890"},
                      TextCase{"0.123456789012345678901234567890", "0.12345678901234567890123456789"},
                      TextCase{"-98765432109876543210.1234567890", "-98765432109876543210.123456789"},
                      TextCase{"", nullptr}, TextCase{" 1", nullptr}, TextCase{"1 ", nullptr}, TextCase{"abc", nullptr},
                      TextCase{"1.2.3", nullptr}, TextCase{"1e", nullptr}, TextCase{"e5", nullptr},
                      TextCase{".", nullptr}, TextCase{"-", nullptr}, TextCase{"NaN", nullptr},
                      TextCase{"Infinity", nullptr}, TextCase{"1,5", nullptr}, TextCase{"0x10", nullptr},
                      TextCase{"1e999999", nullptr}, TextCase{"1.0000 QUV", nullptr}));

// 1.23445 lies halfway between 1.2344 and 1.2345 and goes to 1.2345; its negative goes to -1.2345.
// A negative value that rounds to zero loses its sign, so -0.00004 prints as "0.0000".
TEST(FrameDecimal, FixedPlacesRoundHalfAwayFromZero) {
    EXPECT_EQ(D("1.5").to_fixed(4).value(), "1.5000");
    EXPECT_EQ(D("1.23445").to_fixed(4).value(), "1.2345");
    EXPECT_EQ(D("-1.23445").to_fixed(4).value(), "-1.2345");
    EXPECT_EQ(D("2.5").to_fixed(0).value(), "3");
    EXPECT_EQ(D("-0.00004").to_fixed(4).value(), "0.0000");
    EXPECT_EQ(D("12").to_fixed(0).value(), "12");
    EXPECT_EQ(D("0.05").to_fixed(1).value(), "0.1");
}

// Sums and products keep every digit. In doubles, 0.1 + 0.2 would print as 0.30000000000000004.
TEST(FrameDecimal, ExactArithmetic) {
    EXPECT_EQ((D("0.1") + D("0.2")).to_string(), "0.3");
    EXPECT_EQ((D("1") - D("0.0001")).to_string(), "0.9999");
    EXPECT_EQ((D("1.5") * D("-2.25")).to_string(), "-3.375");
    EXPECT_EQ((D("123456789012345678901234567890") * D("10")).to_string(), "1234567890123456789012345678900");
    EXPECT_EQ((D("10") * D("0.8999999761581421")).to_string(), "8.999999761581421");
    EXPECT_EQ((-D("3")).to_string(), "-3");
    EXPECT_EQ((Decimal(5) + Decimal(-7)).to_string(), "-2");
}

struct DivCase {
    const char* a;
    const char* b;
    int places;
    Rounding rounding;
    const char* expected;
};

void PrintTo(const DivCase& c, std::ostream* os) {
    *os << c.a << "/" << c.b << "@" << c.places << " r" << static_cast<int>(c.rounding);
}

class FrameDecimalDiv : public ::testing::TestWithParam<DivCase> {};

// The quotient is already rounded to the given places, so to_fixed only pads it with zeros here:
// 7/7 at 17 places becomes "1.00000000000000000".
TEST_P(FrameDecimalDiv, RoundsToThePlaces) {
    const DivCase& c = GetParam();
    auto q = D(c.a).div(D(c.b), c.places, c.rounding);
    ASSERT_TRUE(q.ok());
    EXPECT_EQ(q->to_fixed(c.places).value(), c.expected) << c.a << " / " << c.b;
}

// 1/8 is 0.125, a tie at two places: half_up gives 0.13, while half_even keeps the even 2 and
// gives 0.12. 3/8 is 0.375, where the 7 is odd, so half_even moves up to 0.38. half_up and down
// both work on the magnitude, so -1/8 gives -0.13 and -0.12.
INSTANTIATE_TEST_SUITE_P(
    Frame, FrameDecimalDiv,
    ::testing::Values(
        DivCase{"2", "3", 17, Rounding::half_up, "0.66666666666666667"},
        DivCase{"100", "1200", 17, Rounding::half_up, "0.08333333333333333"},
        DivCase{"1", "8", 2, Rounding::half_up, "0.13"}, DivCase{"-1", "8", 2, Rounding::half_up, "-0.13"},
        DivCase{"1", "8", 2, Rounding::half_even, "0.12"}, DivCase{"3", "8", 2, Rounding::half_even, "0.38"},
        DivCase{"1", "8", 2, Rounding::down, "0.12"}, DivCase{"-1", "8", 2, Rounding::down, "-0.12"},
        DivCase{"1", "6", 4, Rounding::half_up, "0.1667"}, DivCase{"2", "3", 4, Rounding::half_up, "0.6667"},
        DivCase{"1", "-3", 4, Rounding::half_up, "-0.3333"}, DivCase{"0.00005", "1", 4, Rounding::half_up, "0.0001"},
        DivCase{"0.00005", "-1", 4, Rounding::half_up, "-0.0001"}, DivCase{"10", "4", 0, Rounding::half_up, "3"},
        DivCase{"1.2345", "0.001", 4, Rounding::half_up, "1234.5000"},
        DivCase{"7", "7", 17, Rounding::half_up, "1.00000000000000000"}));

// The divisor counts as zero by value, so "0.000" is refused like "0".
TEST(FrameDecimal, DivisionByZeroIsAnError) {
    EXPECT_FALSE(D("1").div(D("0"), 4).ok());
    EXPECT_FALSE(D("1").div(D("0.000"), 17).ok());
}

// A float widened to double brings its binary error along: 0.9f becomes 0.8999999761581421, the
// shortest text that reads back as that double. NaN and infinity have no decimal value and give an
// error.
TEST(FrameDecimal, FromDoubleUsesTheShortestText) {
    struct Case {
        double value;
        const char* text;
    };
    for (auto c : {Case{0.1, "0.1"}, Case{0.9, "0.9"}, Case{static_cast<double>(0.9f), "0.8999999761581421"},
                   Case{static_cast<double>(0.8f), "0.800000011920929"}, Case{1e20, "100000000000000000000"},
                   Case{1e-6, "0.000001"}, Case{-2.5, "-2.5"}, Case{0.0, "0"}, Case{123456.789, "123456.789"}}) {
        auto d = Decimal::from_double(c.value);
        ASSERT_TRUE(d.ok());
        EXPECT_EQ(d->to_string(), c.text) << c.value;
    }
    EXPECT_FALSE(Decimal::from_double(std::nan("")).ok());
    EXPECT_FALSE(Decimal::from_double(std::numeric_limits<double>::infinity()).ok());
}

// Here the digits only have to identify the float, so 0.9f gives "0.9" where from_double gives
// 0.8999999761581421.
TEST(FrameDecimal, FromFloatUsesTheShortestFloatText) {
    EXPECT_EQ(Decimal::from_float(0.9f)->to_string(), "0.9");
    EXPECT_EQ(Decimal::from_float(0.8f)->to_string(), "0.8");
    EXPECT_EQ(Decimal::from_float(1.0f)->to_string(), "1");
    EXPECT_FALSE(Decimal::from_float(std::nanf("")).ok());
}

// A default decimal is zero and can start a sum. The total cancels to exactly zero, which the same
// steps in doubles would miss.
TEST(FrameDecimal, CompoundAssignment) {
    Decimal sum;
    for (const char* part : {"0.1", "0.2", "0.3"}) sum += D(part);
    EXPECT_EQ(sum.to_string(), "0.6");
    sum -= D("0.6");
    EXPECT_TRUE(sum.is_zero());
}

// Seventeen significant digits are enough to identify a double, so the 17-place quotient of 2/3
// converts to the same double as 2.0 / 3.0.
TEST(FrameDecimal, ToDoubleIsTheNearest) {
    EXPECT_EQ(D("0.1").to_double(), 0.1);
    EXPECT_EQ(D("-8.999999761581421").to_double(), -8.999999761581421);
    EXPECT_EQ(D("0.66666666666666667").to_double(), 2.0 / 3.0);
}

TEST(FrameDecimal, ComparisonsIgnoreTrailingZeros) {
    EXPECT_EQ(D("1.50"), D("1.5"));
    EXPECT_LT(D("1.4999"), D("1.5"));
    EXPECT_GT(D("-1"), D("-1.0001"));
    EXPECT_TRUE(D("0.000").is_zero());
    EXPECT_EQ(D("-0.1").sign(), -1);
    EXPECT_EQ(D("0").sign(), 0);
    EXPECT_EQ(D("3").sign(), 1);
    EXPECT_EQ(Decimal(), Decimal(0));
}

// 0.16665 is a tie at four places. The default goes away from zero to 0.1667, while half_even
// keeps the even 6 and down cuts off, both giving 0.1666.
TEST(FrameDecimal, RoundKeepsTheRequestedPlaces) {
    EXPECT_EQ(D("0.16665").round(4).value().to_string(), "0.1667");
    EXPECT_EQ(D("0.16665").round(4, Rounding::half_even).value().to_string(), "0.1666");
    EXPECT_EQ(D("0.16665").round(4, Rounding::down).value().to_string(), "0.1666");
    EXPECT_EQ(D("-0.16665").round(4).value().to_string(), "-0.1667");
    EXPECT_EQ(D("2").round(4).value().to_fixed(4).value(), "2.0000");
}

}  // namespace

// Shortest round-trip digits at every magnitude, never the exact binary integer of a large value.
TEST(FrameDecimal, ShortestTextAtEveryMagnitude) {
    struct Case {
        double value;
        const char* text;
    };
    // Doubles above 2^53 lie at least 2 apart, so 12345678901234567 is stored as its neighbour
    // ending in 568. For 2^60 the shortest identifying digits end at 6847 and zeros fill the rest.
    const Case doubles[] = {
        {1152921504606846976.0, "1152921504606847000"},  // 2^60
        {1e16, "10000000000000000"},
        {12345678901234567.0, "12345678901234568"},
        {1e22, "10000000000000000000000"},
        {9007199254740993.0, "9007199254740992"},  // 2^53 + 1 reads as 2^53
        {1e-7, "0.0000001"},
    };
    for (const auto& c : doubles) {
        if (!c.text) continue;
        auto d = Decimal::from_double(c.value);
        ASSERT_TRUE(d.ok()) << c.value;
        EXPECT_EQ(d->to_string(), c.text) << c.value;
        // The shortened text must still lead back to the same double, or digits were lost.
        EXPECT_EQ(d->to_double(), c.value);
    }
    // Floats near 1.2e10 lie 1024 apart, so eight digits identify this one: the stored value is
    // 12345678848, the expected text 12345679000.
    const std::pair<float, const char*> floats[] = {{16777216.0f, "16777216"},
                                                    {17000000.0f, "17000000"},
                                                    {1.23456789e10f, "12345679000"},
                                                    {3.0e20f, "300000000000000000000"}};
    for (const auto& [value, text] : floats) {
        auto d = Decimal::from_float(value);
        ASSERT_TRUE(d.ok()) << value;
        EXPECT_EQ(d->to_string(), text) << value;
    }
}

// Places are bounded like a division's: an error, never a huge allocation.
TEST(FrameDecimal, RoundAndFixedTextBoundTheirPlaces) {
    struct Case {
        int places;
        bool ok;
    };
    // kMaxPlaces itself is allowed and one more is refused. The limit applies to the requested
    // places, not the digits needed: 1.5 would fit, yet the call fails.
    for (auto c : {Case{0, true}, Case{17, true}, Case{Decimal::kMaxPlaces, true}, Case{Decimal::kMaxPlaces + 1, false},
                   Case{2'000'000'000, false}}) {
        EXPECT_EQ(D("1.5").round(c.places).ok(), c.ok) << c.places;
        EXPECT_EQ(D("1.5").to_fixed(c.places).ok(), c.ok) << c.places;
        EXPECT_EQ(D("1.5").div(D("3"), c.places).ok(), c.ok) << c.places;
    }
}

// No silent conversion into a decimal: integers only explicitly, floating point never.
static_assert(!std::is_convertible_v<int64_t, Decimal>);
// Together with the assertion above, this requires an explicit constructor: Decimal(5) compiles,
// but an integer does not turn into a decimal by itself.
static_assert(std::is_constructible_v<Decimal, int64_t>);
// An integer constructor alone would accept Decimal(2.5) and cut it to 2. Keeping this false makes
// callers choose from_double or from_float, which give different digits for the same float.
static_assert(!std::is_constructible_v<Decimal, double>);
static_assert(!std::is_constructible_v<Decimal, float>);
static_assert(!std::is_convertible_v<double, Decimal>);
