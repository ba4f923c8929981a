// The token arithmetic and the order's reserve, from the figures the pool's front end shows.
#include "api/provider/token_math.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "api/consumer/order_math.hpp"
#include "api/provider/token_pushes.hpp"

namespace jox::api::provider {
namespace {

// Checks the token calculators, the parsing of amount texts, the reserve of an order and the
// repeated write of a pushed row. Most tests walk a table of cases and name the failing one in the
// message. Expected decimals are written as text and parsed here, so no binary rounding enters the
// comparison. The value is taken without a check, so only texts known to parse may be passed in.
Decimal dec(const char* text) { return Decimal::parse(text).value(); }

TEST(TokenMath, CalculatorsAtPriceAndStakeRate) {
    // The stake is PST * price * rate / 100: 100 * 0.011 * 2.5 = 2.75. The other direction divides
    // by the same 0.0275, so 1 QUV gives 36.3636 at four places. The results are computed while
    // the table is built.
    struct Case {
        const char* label;
        Result<Decimal> got;
        const char* want;
    } cases[] = {
        {"stake for 100 PST", stake_for_pst(dec("100"), dec("0.011"), 250), "2.75"},
        {"PST for 2.75 QUV", pst_for_stake(dec("2.75"), dec("0.011"), 250), "100"},
        {"PST for 1 QUV (recharge auto)", pst_for_stake(dec("1"), dec("0.011"), 250), "36.3636"},
        {"PST for 0.01 QUV (below one PST)", pst_for_stake(dec("0.01"), dec("0.011"), 250), "0.3636"},
        {"stake for 3 PST", stake_for_pst(dec("3"), dec("0.011"), 250), "0.0825"},
        {"stake rounds half away from zero", stake_for_pst(dec("1"), dec("0.00005"), 100), "0.0001"},
        {"redemption share of 100 in 1200", redemption_rate(dec("100"), dec("1200")), "0.08333333333333333"},
        {"redemption share of 2 in 3", redemption_rate(dec("2"), dec("3")), "0.66666666666666667"},
    };
    for (const auto& c : cases) {
        // Must stop the test on a failed result, because the next line dereferences it.
        ASSERT_TRUE(c.got.ok()) << c.label << ": " << c.got.message();
        EXPECT_EQ(*c.got, dec(c.want)) << c.label << ": " << c.got->to_string();
    }
}

// A zero rate or price is an error where it would be the divisor. stake_for_pst only multiplies by
// the rate, so zero there gives a plain zero stake.
TEST(TokenMath, NothingDividesByZero) {
    EXPECT_FALSE(pst_for_stake(dec("1"), dec("0.011"), 0).ok());
    EXPECT_FALSE(pst_for_stake(dec("1"), Decimal(), 250).ok());
    EXPECT_FALSE(redemption_rate(dec("1"), Decimal()).ok());
    EXPECT_EQ(*stake_for_pst(dec("100"), dec("0.011"), 0), Decimal());
}

TEST(TokenMath, TotalStakedOfAMakerAmount) {
    EXPECT_EQ(total_staked_of("1200.0000 QUV"), dec("1200"));
    EXPECT_EQ(total_staked_of(" 7.5000 QUV "), dec("7.5"));
    // A text without a number counts as zero stake and not as an error.
    EXPECT_EQ(total_staked_of("QUV"), Decimal());
    EXPECT_EQ(total_staked_of("n/a"), Decimal());
}

TEST(TokenMath, AmountTexts) {
    // The two flags are separate: "1.00001" is a well-formed amount but has more places than the
    // token allows. The last two cases hit the int64 limit: 922337203685477.5808 at four places is
    // 9223372036854775808 units, one above the maximum.
    struct Case {
        const char* text;
        TokenPrecision token;
        bool plain;
        bool too_precise;
    } cases[] = {
        {"100", kQuvAmount, true, false},
        {"0.5", kQuvAmount, true, false},
        {"1.0001", kQuvAmount, true, false},
        {"1.00001", kQuvAmount, true, true},
        {"0.00001", kPstAmount, true, true},
        {"3", kPstAmount, true, false},
        {"0", kPstAmount, true, false},
        {"-1", kQuvAmount, false, false},
        {"1e400", kQuvAmount, false, false},
        {"NaN", kQuvAmount, false, false},
        {"", kQuvAmount, false, false},
        {" 1", kQuvAmount, false, false},
        {"1 QUV", kQuvAmount, false, false},
        {"+1", kQuvAmount, false, false},
        {"1.", kQuvAmount, false, false},
        {".5", kQuvAmount, false, false},
        {"1.2.3", kQuvAmount, false, false},
        {"9223372036854775808", kPstAmount, false, false},
        {"922337203685477.5808", kQuvAmount, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain_amount(c.text, c.token).ok(), c.plain) << "\"" << c.text << "\"";
        // Precision is only asked about texts that passed as plain amounts.
        if (c.plain) {
            EXPECT_EQ(exceeds_precision(c.text, c.token), c.too_precise) << c.text;
        }
    }
}

TEST(TokenMath, OrderReserve) {
    // The pre-deposit is 24 * pst * price, and the deposit adds pst * price * ratio. Both use the
    // unrounded pst: 2.5 * 0.011 * 24 = 0.66, although the pst text is rounded to "2".
    struct Case {
        double pst, price, ratio;
        const char* want_pst;
        const char* want_total;
    } cases[] = {
        {100, 0.011, 0.5, "100", "26.9500"},  // deposit 0.55 + pre-deposit 26.4
        {100, 0.011, 0, "100", "26.4000"},    // a bill the pool does not hold: the pre-deposit alone
        {2.5, 0.011, 0, "2", "0.6600"},       // half to even
        {3.5, 0.011, 0, "4", "0.9240"},
        {0.1, 0.2, 0.3, "0", "0.4860"},  // 0.006 + 0.48
        // Ties of the shortest text that the double's exact value decides downwards.
        {2.5, 0.011, 0.5, "2", "0.6737"},  // 0.67375 is stored as 0.673749999...
        {1.5, 0.011, 0.5, "2", "0.4042"},  // 0.40425 is stored as 0.404249999...
    };
    for (const auto& c : cases) {
        auto reserve = consumer::order_reserve(c.pst, c.price, c.ratio);
        ASSERT_TRUE(reserve.ok()) << reserve.message();
        EXPECT_EQ(reserve->pst, c.want_pst) << c.pst;
        EXPECT_EQ(reserve->total, c.want_total) << c.pst;
    }
    // An infinite amount must come back as an error, not as a text.
    EXPECT_FALSE(consumer::order_reserve(std::numeric_limits<double>::infinity(), 0.011, 0).ok());
}

TEST(PushedRow, WrittenOnceMoreOnlyAfterAFailure) {
    struct Case {
        const char* label;
        std::vector<bool> writes;  // each write's outcome, in order
        int calls;
        bool written;
    } cases[] = {
        {"first write", {true, true}, 1, true},
        {"second write", {false, true}, 2, true},
        {"both fail", {false, false}, 2, false},
    };
    for (const auto& c : cases) {
        int calls = 0;
        auto write = [&]() -> Status {
            // Each case lists two outcomes, so a third call would make at() throw instead of
            // passing unnoticed.
            if (c.writes.at(calls++)) return {};
            return make_error("row not written");
        };
        EXPECT_EQ(write_pushed_row(write, "noted").ok(), c.written) << c.label;
        // The count shows that a successful first write is not repeated and that the tries end
        // after the second failure.
        EXPECT_EQ(calls, c.calls) << c.label;
    }
}

}  // namespace
}  // namespace jox::api::provider
