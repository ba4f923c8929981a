/*
 * Checks how amounts are read from text and how an order is split over miners, with no database
 * involved. Since plan_shares walks the list that sort_miners returns, the tests use the two in
 * that order.
 */
#include "storage/space_plan.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace jox::storage {
namespace {

TEST(StorageSpacePlan, WholeNumbersAndAssetAmounts) {
    struct Case {
        const char* text;
        int64_t whole;
        int64_t asset;
    };
    // "100 PST" is the one row where the two parsers differ. A number past int64, like the
    // twenty-digit row, gives 0 and is not clamped.
    const Case cases[] = {
        {"100", 100, 100},
        {"100 PST", 0, 100},
        {"", 0, 0},
        {"1.5", 0, 0},
        {"abc", 0, 0},
        {"-3", -3, -3},
        {"+3", 0, 0},
        {"100 PST x", 0, 0},
        {"100 ", 0, 0},
        {" 100", 0, 0},
        {"99999999999999999999", 0, 0},
        {"9223372036854775807", std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(whole_number_or_zero(c.text), c.whole) << c.text;
        EXPECT_EQ(asset_amount_or_zero(c.text), c.asset) << c.text;
    }
}

TEST(StorageSpacePlan, ScoresSaturateAndTiesGoByMinerId) {
    const int64_t big = std::numeric_limits<int64_t>::max();
    // Miner 2's weight times space would overflow, so its score stops at the int64 maximum.
    auto sorted = sort_miners({{3, 1, 10}, {1, 1, 10}, {2, big, big}}, {{1, 0}});
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0].id, 2);
    EXPECT_EQ(sorted[0].score, big);
    EXPECT_EQ(sorted[1].id, 1);
    EXPECT_EQ(sorted[2].id, 3);
}

TEST(StorageSpacePlan, WalkNeverPlansEmptyOrNegativeShares) {
    auto sorted = sort_miners({{1, -2, 10}, {2, 1, 5}, {3, 1, 0}}, {{1, 20}});
    // Miner 1: remaining -10, score +20 sorts first but has nothing to give.
    EXPECT_EQ(plan_shares(sorted, 100), (std::vector<PlannedShare>{{2, 5}}));
    // An order of zero or less yields no shares even though miner 2 has space left.
    EXPECT_TRUE(plan_shares(sorted, 0).empty());
    EXPECT_TRUE(plan_shares(sorted, -4).empty());
}

}  // namespace
}  // namespace jox::storage
