// Pure pieces of the profit pipeline: sharing an order by space, the time buckets of the grouped sum,
// zoned times, and reading the indexer's order-asset answers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "profit/income_buckets.hpp"
#include "profit/order_asset_page.hpp"
#include "profit/ratio_split.hpp"
#include "profit/zoned_time.hpp"

namespace jox::testing {
namespace {

using namespace jox::profit;

Decimal dec(const std::string& text) { return Decimal::parse(text).value(); }

// A refused split is recorded as a failure and gives an empty list, so the caller's comparison
// still runs without touching a missing value.
std::vector<std::string> ratios_of(const std::vector<MinerSpace>& rows) {
    auto shares = split_by_space(rows);
    EXPECT_TRUE(shares.ok()) << shares.message();
    std::vector<std::string> out;
    if (shares)
        for (const auto& s : *shares) out.push_back(std::to_string(s.miner_id) + "=" + s.ratio.to_string());
    return out;
}

// Each share is cut to four decimals, and the units of 0.0001 still missing from 1 go to the
// largest cut-off parts. Spaces 1, 2, 2, 1 give 0.1666, 0.3333, 0.3333 and 0.1666, two units
// short; the sixths lost more than the thirds, so miners 1 and 4 get them. Among equal spaces the
// lower miner id comes first, even when the rows arrive in reverse. A zero space keeps its entry
// with ratio 0.
TEST(SplitBySpace, SharesSumToOneByLargestRemainder) {
    struct Case {
        std::vector<MinerSpace> rows;
        std::vector<std::string> expected;
    } cases[] = {
        {{{7, dec("30")}, {9, dec("70")}}, {"7=0.3", "9=0.7"}},
        {{{1, dec("5")}, {2, dec("5")}, {3, dec("5")}}, {"1=0.3334", "2=0.3333", "3=0.3333"}},
        {{{6, dec("1")}, {5, dec("1")}, {4, dec("1")}, {3, dec("1")}, {2, dec("1")}, {1, dec("1")}},
         {"1=0.1667", "2=0.1667", "3=0.1667", "4=0.1667", "5=0.1666", "6=0.1666"}},
        // Ties of remainder go to the larger space first.
        {{{1, dec("1")}, {2, dec("2")}, {3, dec("2")}, {4, dec("1")}},
         {"1=0.1667", "2=0.3333", "3=0.3333", "4=0.1667"}},
        // One miner named by two rows gets the sum of its spaces.
        {{{7, dec("30")}, {9, dec("50")}, {7, dec("20")}}, {"7=0.5", "9=0.5"}},
        {{{3, dec("100")}}, {"3=1"}},
        {{{1, dec("0")}, {2, dec("10")}}, {"1=0", "2=1"}},
    };
    for (const auto& c : cases) {
        auto got = ratios_of(c.rows);
        EXPECT_EQ(got, c.expected);
        Decimal sum;
        auto shares = split_by_space(c.rows);
        // The sum must be exactly 1, not nearly: the payout step refuses an order whose ratios
        // exceed 1, and a smaller sum would leave part of the income unpaid. Decimal addition
        // makes the exact comparison possible.
        for (const auto& s : shares.value()) sum += s.ratio;
        EXPECT_EQ(sum, Decimal(1));
    }
}

TEST(SplitBySpace, RefusesZeroTotalAndNegativeSpace) {
    EXPECT_FALSE(split_by_space({}).ok());
    EXPECT_FALSE(split_by_space({{1, dec("0")}, {2, dec("0")}}).ok());
    // The total here is 50 and so positive, but the shares would be 2 and -1. Each space has to be
    // checked, not only the sum.
    EXPECT_FALSE(split_by_space({{1, dec("100")}, {2, dec("-50")}}).ok());
}

// The instant is converted to UTC while the offset is kept beside it: 08:00:00.25 at -01:30 is
// 09:30:00.25Z with -90 minutes. The zone is required and its offset needs the colon. Impossible
// dates such as 29 February 2023 are refused, and so are hour 24, a point without digits and
// trailing text.
TEST(ZonedTime, ParsesRfc3339WithZone) {
    struct Case {
        const char* text;
        const char* utc;  // nullptr: refused
        int offset_minutes;
    } cases[] = {
        {"2023-03-01T00:00:00Z", "2023-03-01T00:00:00Z", 0},
        {"2023-03-01T08:00:00+08:00", "2023-03-01T00:00:00Z", 480},
        {"2023-03-01T08:00:00.25-01:30", "2023-03-01T09:30:00.25Z", -90},
        {"2024-02-29T23:59:59z", "2024-02-29T23:59:59Z", 0},
        {"2023-03-01", nullptr, 0},
        {"2023-03-01T00:00:00", nullptr, 0},
        {"2023-03-01 00:00:00Z", nullptr, 0},
        {"2023-02-29T00:00:00Z", nullptr, 0},
        {"2023-03-01T24:00:00Z", nullptr, 0},
        {"2023-03-01T00:00:00+0800", nullptr, 0},
        {"2023-03-01T00:00:00.Z", nullptr, 0},
        {"2023-03-01T00:00:00Zjunk", nullptr, 0},
    };
    for (const auto& c : cases) {
        auto t = parse_zoned_time(c.text);
        if (!c.utc) {
            EXPECT_FALSE(t.ok()) << c.text;
            continue;
        }
        ASSERT_TRUE(t.ok()) << c.text << ": " << t.message();
        EXPECT_EQ(t->instant.to_rfc3339(), c.utc) << c.text;
        EXPECT_EQ(t->offset.count(), c.offset_minutes) << c.text;
    }
}

std::vector<std::string> names(const char* stamp, const char* group) {
    std::vector<std::string> out;
    for (const auto& b : income_buckets(parse_zoned_time(stamp).value(), group)) out.push_back(b.name);
    return out;
}

// Ten weeks, newest first, each named by its Monday and the Monday after. Neighbours share that
// boundary: one ends at 03-06 where the next begins. Sunday 03-12 at 23:00 still belongs to the
// week of 03-06, and a stamp on Monday at midnight already opens its own week.
TEST(IncomeBuckets, WeeksRunMondayToSunday) {
    const std::vector<std::string> weeks = {"03-06:03-13", "02-27:03-06", "02-20:02-27", "02-13:02-20", "02-06:02-13",
                                            "01-30:02-06", "01-23:01-30", "01-16:01-23", "01-09:01-16", "01-02:01-09"};
    EXPECT_EQ(names("2023-03-08T15:00:00Z", "week"), weeks);  // a Wednesday
    EXPECT_EQ(names("2023-03-12T23:00:00Z", "week"), weeks);  // a Sunday
    EXPECT_EQ(names("2023-03-06T00:00:00Z", "week"), weeks);  // the Monday itself
    auto first = income_buckets(parse_zoned_time("2023-03-08T15:00:00Z").value(), "week").front();
    EXPECT_EQ(first.range.from.to_rfc3339(), "2023-03-06T00:00:00Z");
    EXPECT_EQ(first.range.to.to_rfc3339(), "2023-03-13T00:00:00Z");
}

TEST(IncomeBuckets, MonthsAndDays) {
    // Twelve months back from March 2023 cross the year's end, so the month has to wrap from 01 to
    // 12 with the year going down.
    EXPECT_EQ(names("2023-03-08T15:00:00Z", "month"),
              (std::vector<std::string>{"2023-03", "2023-02", "2023-01", "2022-12", "2022-11", "2022-10", "2022-09",
                                        "2022-08", "2022-07", "2022-06", "2022-05", "2022-04"}));
    // The end of a month is the first day of the next, which makes its length, 28 days here,
    // irrelevant to the range.
    auto feb = income_buckets(parse_zoned_time("2023-03-08T15:00:00Z").value(), "month")[1];
    EXPECT_EQ(feb.range.from.to_rfc3339(), "2023-02-01T00:00:00Z");
    EXPECT_EQ(feb.range.to.to_rfc3339(), "2023-03-01T00:00:00Z");
    // An empty group gives days, the same as "day": seven of them, newest first. The two stamps
    // step back over the end of February in a common and in a leap year.
    EXPECT_EQ(names("2023-03-01T10:00:00Z", ""),
              (std::vector<std::string>{"03-01", "02-28", "02-27", "02-26", "02-25", "02-24", "02-23"}));
    EXPECT_EQ(names("2024-03-01T10:00:00Z", "day"),
              (std::vector<std::string>{"03-01", "02-29", "02-28", "02-27", "02-26", "02-25", "02-24"}));
    // The date is the one the stamp names in its own zone.
    EXPECT_EQ(names("2023-03-08T01:00:00+08:00", "").front(), "03-08");
    EXPECT_EQ(names("2023-03-07T23:00:00-05:00", "").front(), "03-07");
    auto day = income_buckets(parse_zoned_time("2023-03-08T01:00:00+08:00").value(), "").front();
    // Only the date comes from the stamp's zone. The range itself starts at midnight UTC of that
    // date, not at midnight in +08:00, which would be 16:00Z the day before.
    EXPECT_EQ(day.range.from.to_rfc3339(), "2023-03-08T00:00:00Z");
}

TEST(OrderAssetPage, ReadsKindsAndNumbersAsText) {
    // Kinds, amounts and ids come both as strings and as bare numbers. The long amount has more
    // digits than a double holds and the long id is above the signed 64-bit range, so both must be
    // kept as text and never pass through a number type.
    const std::string body = R"({"data":{"find_order_asset_record":[
        {"change_amount":"1.2345","rec_type":"4","create_time":"2023-03-01T08:00:00Z","id":"a1"},
        {"change_amount":2.5000,"rec_type":5,"create_time":"2023-03-01T08:00:00.5Z","id":17},
        {"change_amount":1234567890.123456789012,"rec_type":4,"create_time":"2023-03-01T09:00:00Z","id":18446744073709551615},
        {"change_amount":"3","rec_type":"6","create_time":"bad","id":"skipped"}]}})";
    auto page = read_order_asset_page(body, 12, 5);
    ASSERT_TRUE(page.ok()) << page.message();
    // All four records count as received although the one of kind 6 is skipped. The sync compares
    // this count with the page size to decide whether to ask for another page. The skipped
    // record's unreadable time does no harm, so the kind is checked before the time.
    EXPECT_EQ(page->received, 4u);
    ASSERT_EQ(page->incomes.size(), 3u);
    EXPECT_EQ(page->incomes[0].i_type, "OrderIncome");
    EXPECT_EQ(page->incomes[0].quantity.to_string(), "1.2345");
    EXPECT_EQ(page->incomes[0].asset_record_id, "a1");
    EXPECT_EQ(page->incomes[0].order_id, 12);
    EXPECT_EQ(page->incomes[0].bill_id, 5);
    EXPECT_EQ(page->incomes[0].quantity_type, "QUV");
    EXPECT_EQ(page->incomes[1].i_type, "OrderDividend");
    EXPECT_EQ(page->incomes[1].quantity.to_string(), "2.5");
    EXPECT_EQ(page->incomes[1].asset_record_id, "17");
    // The block time keeps the indexer's own text, while origin_create_time holds the parsed
    // instant.
    EXPECT_EQ(page->incomes[1].block_time, "2023-03-01T08:00:00.5Z");
    EXPECT_EQ(page->incomes[1].origin_create_time.to_rfc3339(), "2023-03-01T08:00:00.5Z");
    EXPECT_EQ(page->incomes[2].quantity.to_string(), "1234567890.123456789012");
    EXPECT_EQ(page->incomes[2].asset_record_id, "18446744073709551615");
}

// Missing or null data is an empty page, even beside an errors list, so it ends the paging without
// failing the pass. A record that cannot be read fails the page: a bad amount, a time without a
// zone, or a time at +01:00, which parse_zoned_time would accept but this reader does not. A list
// that is not an array and a body that is not JSON fail too.
TEST(OrderAssetPage, BadAnswers) {
    struct Case {
        const char* body;
        bool ok;
        size_t incomes;
    } cases[] = {
        {R"({"data":{"find_order_asset_record":[]}})", true, 0},
        {R"({"data":null,"errors":[{"message":"x"}]})", true, 0},
        {R"({"data":{}})", true, 0},
        {R"({"data":{"find_order_asset_record":[{"change_amount":"1.x","rec_type":"4","create_time":"2023-03-01T08:00:00Z","id":"1"}]}})",
         false, 0},
        {R"({"data":{"find_order_asset_record":[{"change_amount":"1","rec_type":"4","create_time":"2023-03-01T08:00:00","id":"1"}]}})",
         false, 0},
        {R"({"data":{"find_order_asset_record":[{"change_amount":"1","rec_type":"4","create_time":"2023-03-01T08:00:00+01:00","id":"1"}]}})",
         false, 0},
        {R"({"data":{"find_order_asset_record":{"id":"1"}}})", false, 0},
        {R"(<html>busy</html>)", false, 0},
    };
    for (const auto& c : cases) {
        auto page = read_order_asset_page(c.body, 1, 1);
        EXPECT_EQ(page.ok(), c.ok) << c.body;
        if (page) {
            EXPECT_EQ(page->incomes.size(), c.incomes) << c.body;
        }
    }
}

// Paging by skip needs a fixed order, so records are sorted by newest time and then by id, which
// settles equal times. The order id is quoted because the indexer keeps it as text, and zero
// amounts are left out by comparing with "0.0000".
TEST(OrderAssetPage, QueryNamesTheOrderAsText) {
    EXPECT_EQ(order_asset_query(12, 10, 20),
              "{ find_order_asset_record(limit: 10, skip: 20, order: \"-create_time,id\", where: {order_id: \"12\", "
              "acc_type: 2, change_amount: {ne: \"0.0000\"}}) { change_amount change_symbol acc_type rec_type "
              "create_time createdAt updatedAt id } }");
}

}  // namespace
}  // namespace jox::testing
