// The rules every market handler shares: chain reads with three tries, the price and rate defaults, the
// stake rate, exact division, filter dates and the paged answer.
#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "api/market/amounts.hpp"
#include "api/market/chain_reads.hpp"
#include "api/market/filter_dates.hpp"
#include "api/market/paged.hpp"
#include "api/market/prices.hpp"
#include "chain/chain_fixture.hpp"
#include "chain/crypto/name.hpp"
#include "db/engine_fixture.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "frame/json.hpp"
#include "models/chain_tables.hpp"
#include "models/setup.hpp"

namespace jox::api::market {
namespace {

using chain::testing::ChainRig;
using std::chrono::milliseconds;

// Checks the helpers that the market handlers share, mostly as direct calls with small tables of
// inputs and wanted results. Retrying reads take a pause callback, and PauseLog supplies one that
// notes each requested duration instead of sleeping, so a test can tell from the log how many
// tries failed. Price and rate tests go through an account that is either empty or backed by the
// node double, which shows where a default replaces a chain figure. The date range test needs real
// tables and therefore runs against a database.
struct PauseLog {
    std::vector<milliseconds> pauses;
    frame::Pause pause() {
        // The callback keeps a pointer to this log, so the log must outlive the read it is passed
        // to.
        return [this](milliseconds d) { pauses.push_back(d); };
    }
};

TEST(ChainReads, StopsAtTheFirstSuccessAndPausesAfterEachFailure) {
    struct Case {
        int failures;
        int want_calls;
        bool want_ok;
    } cases[] = {{0, 1, true}, {1, 2, true}, {2, 3, true}, {3, 3, false}, {5, 3, false}};
    for (const auto& c : cases) {
        PauseLog log;
        int calls = 0;
        auto result = read_with_retries(
            [&]() -> Result<int> {
                ++calls;
                // The call is counted before the check, so with failures = 2 calls 1 and 2 fail
                // and call 3 returns 7, giving three calls.
                if (calls <= c.failures) return unavailable_error("node down");
                return 7;
            },
            log.pause());
        EXPECT_EQ(calls, c.want_calls) << c.failures;
        EXPECT_EQ(result.ok(), c.want_ok) << c.failures;
        // The last failure is followed by a pause too: five planned failures end after three calls
        // with three pauses, not two.
        EXPECT_EQ(log.pauses.size(), static_cast<size_t>(std::min(c.failures, 3))) << c.failures;
        for (auto d : log.pauses) EXPECT_EQ(d, milliseconds(100));
    }
}

TEST(ChainReads, ThreeFailuresGiveTheEmptyValue) {
    PauseLog log;
    // The error itself is dropped, so the caller cannot tell a dead node from an empty table.
    auto rows = read_or_empty([]() -> Result<std::vector<int>> { return unavailable_error("timeout"); }, log.pause());
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(log.pauses.size(), 3u);
}

TEST(Prices, DefaultsWhenNoPoolAccountIsLoaded) {
    chain::AccountInfo empty;  // every read answers its empty result without an error
    PauseLog log;
    EXPECT_DOUBLE_EQ(benchmark_price(empty, log.pause()), 0.011);
    EXPECT_EQ(benchmark_rate(empty, log.pause()), 0);
    // A missing rate reads as 0 from benchmark_rate, and only the _or_default form turns that into
    // 400.
    EXPECT_EQ(benchmark_rate_or_default(empty, log.pause()), 400);
    EXPECT_EQ(last_maker(empty, log.pause()).benchmark_stake_rate, 0);
    // An empty answer counts as a success, so the defaults are reached without a retry.
    EXPECT_TRUE(log.pauses.empty());
}

TEST(Prices, ChainFiguresWinOverTheDefaults) {
    ChainRig rig;
    rig.node.set_table("quv.token", "bcprice", {{0, {{"prices", SortedJson::array()}, {"benchmark_price", "0.0150"}}}});
    // The row is keyed by the numeric form of the name, while its key field repeats the name as
    // text.
    rig.node.set_table("quv.token", "quvconfig",
                       {{chain::name_from_string("bmrate").value(), {{"key", "bmrate"}, {"value", 250}}}});
    PauseLog log;
    auto account = rig.account();
    EXPECT_DOUBLE_EQ(benchmark_price(*account, log.pause()), 0.015);
    EXPECT_EQ(benchmark_rate_or_default(*account, log.pause()), 250);
}

TEST(Prices, NodeFailingThreeTimesGivesTheDefaults) {
    ChainRig rig;
    rig.node.override_endpoint("get_table_rows", test::HttpReply{500, "application/json", "{}"});
    PauseLog log;
    auto account = rig.account();
    EXPECT_DOUBLE_EQ(benchmark_price(*account, log.pause()), 0.011);
    // Checked before the next read, because that read writes to the same log.
    EXPECT_EQ(log.pauses.size(), 3u);
    EXPECT_EQ(benchmark_rate_or_default(*account, log.pause()), 400);
}

TEST(StakeRates, MakerRowThenConfiguredDefault) {
    proto::ZConfig config;
    config.mutable_chainconfig()->set_default_benchmark_stake_rate(300);
    service::ConfigReader reads = [&]() -> Result<proto::ZConfig> { return config; };
    service::ConfigReader fails = []() -> Result<proto::ZConfig> { return make_error("no config.json"); };
    chain::MakerRespItem maker;
    maker.benchmark_stake_rate = 250;
    EXPECT_EQ(stake_rate(maker, reads).value, 250);
    EXPECT_FALSE(stake_rate(maker, reads).configured);
    // A rate of 0 means the maker has none, which sends stake_rate to the configuration; 250 above
    // won without it.
    maker.benchmark_stake_rate = 0;
    EXPECT_EQ(stake_rate(maker, reads).value, 300);
    EXPECT_TRUE(stake_rate(maker, reads).configured);
    // With no maker rate and no readable configuration the value is 0 and configured stays false,
    // so the failure does not surface as an error.
    EXPECT_EQ(stake_rate(maker, fails).value, 0);
    EXPECT_FALSE(stake_rate(maker, fails).configured);
}

TEST(Amounts, DivisionKeepsTheAskedDigitsRoundingHalfAwayFromZero) {
    struct Case {
        double a, b;
        int places;
        double want;
    } cases[] = {
        {250, 100, 4, 2.5},
        {1.1, 0.011, 4, 100},
        {2, 3, 17, 0.66666666666666667},
        {100, 1200, 17, 0.08333333333333333},
        {1, 8, 2, 0.13},
        {-1, 8, 2, -0.13},
        {0.1, 3, 4, 0.0333},
    };
    for (const auto& c : cases) {
        // For 1/8 at two places the quotient 0.125 lies halfway and becomes 0.13, and -0.125
        // becomes -0.13, away from zero on both sides.
        auto q = divide(c.a, c.b, c.places);
        ASSERT_TRUE(q.ok()) << c.a << "/" << c.b;
        EXPECT_DOUBLE_EQ(*q, c.want) << c.a << "/" << c.b << "@" << c.places;
    }
    EXPECT_TRUE(divide(1, 0, 4).error().is(ErrorKind::invalid_input));
    // An infinite divisor is refused as well, although plain floating-point division would give 0.
    EXPECT_FALSE(divide(1, std::numeric_limits<double>::infinity(), 4).ok());
}

TEST(FilterDates, ReadAsMidnightUtcOrTheZeroTime) {
    struct Case {
        const char* text;
        const char* want;  // RFC 3339, or "" for the zero time
    } cases[] = {
        {"2024-02-29", "2024-02-29T00:00:00Z"},
        {"2023-03-01", "2023-03-01T00:00:00Z"},
        {"2023-02-29", ""},
        {"2023-13-01", ""},
        {"2023-1-05", ""},
        {"2023-01-01x", ""},
        {"2023-01-01 10:00:00", ""},
        {"", ""},
        {"abcd-ef-gh", ""},
        {"2023-00-10", ""},
    };
    for (const auto& c : cases) {
        auto t = filter_date(c.text);
        // An empty wanted text selects the zero-time check; 2023-02-29 lands here because 2023 is
        // no leap year.
        if (*c.want == 0) EXPECT_TRUE(t.is_zero()) << c.text;
        else EXPECT_EQ(t.to_rfc3339(), c.want) << c.text;
    }
}

class DateRanges : public jox::testing::EngineTest {};

TEST_P(DateRanges, BothBoundsAreExclusiveAndAMissingEndMatchesNothing) {
    ASSERT_TRUE(db::migrate_all(db(), models::pool_and_chain_steps()).ok());
    for (const char* day : {"2023-03-01", "2023-03-02", "2023-03-03"}) {
        models::BillEntity bill;
        bill.bill_id = day;
        bill.order_created_at = filter_date(day);
        ASSERT_TRUE(db::create(db(), bill).ok());
    }
    auto count = [&](const char* after, const char* before) {
        auto n = db::Query<models::BillEntity>(db())
                     .scope(strictly_between("order_created_at", filter_date(after), filter_date(before)))
                     .count();
        EXPECT_TRUE(n.ok()) << n.message();
        // A failed query yields -1, which no wanted count equals.
        return n.ok() ? *n : -1;
    };
    // Only March 2 lies strictly between the bounds.
    EXPECT_EQ(count("2023-03-01", "2023-03-03"), 1);
    EXPECT_EQ(count("2023-02-28", "2023-03-04"), 3);
    // An empty end becomes the zero time, which lies before the stored bills, so nothing passes
    // the upper bound.
    EXPECT_EQ(count("2023-03-01", ""), 0);
    EXPECT_EQ(count("2023-13-01", "2023-03-03"), 2);  // an unreadable start sets no lower bound
}

// TEST_P bodies run only through an instantiation; this one runs them once for each entry of
// kEngines.
INSTANTIATE_TEST_SUITE_P(Engines, DateRanges, ::testing::ValuesIn(jox::testing::kEngines), jox::testing::engine_label);

TEST(Paged, EchoesThePageTextsAndSortsItsKeys) {
    // Null data is answered as an empty array, and the unreadable size "abc" is echoed as it came.
    auto answer = paged(12, web::PageTexts{"2", "abc"}, nullptr);
    EXPECT_EQ(web::dump(answer), R"({"data":[],"pageNumber":"2","pageSize":"abc","total":12})");
    auto window = page_of(web::PageTexts{"2", "abc"});
    // The unreadable size falls back to 10 rows, so page 2 starts at (2 - 1) * 10 = 10.
    EXPECT_EQ(window.offset, 10);
    EXPECT_EQ(window.limit, 10);
}

}  // namespace
}  // namespace jox::api::market
