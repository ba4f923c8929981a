// The profit routes over real HTTP: paging, filters, time ranges and the grouped income sum, on each
// engine.
#include "api/profit/profit_routes.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "api/profit/profit_requests.hpp"
#include "api/support/route_rig.hpp"
#include "frame/json.hpp"
#include "profit/store.hpp"

namespace jox::api::profit {
namespace {

using testing::expect_envelope;
using namespace jox::profit;

// Puts income and payout rows straight into the database through the stores, then asks the profit
// routes over HTTP and compares the JSON with figures worked out by hand. A test first inserts its
// rows with income() and payout(), then calls result_of(), which makes the request and hands back
// the result part of the answer. Sums are compared as decimal text, so digits lost on the way
// would show. The paging arithmetic of PageInfo is also tested alone, without server or database,
// and the income list then has to show the same corrections.
class ProfitRoutes : public testing::RouteRig {
protected:
    // Puts the routes under /api/v1, the prefix used by the paths in these tests. The call needs
    // its profit:: qualifier, because this member has the same name and would hide the free
    // function. Returning the router's status lets a failed registration reach the rig.
    Status register_routes(web::Router& router, const service::Services& services) override {
        web::RouterGroup api = router.group("/api/v1");
        profit::register_routes(api, services);
        return router.status();
    }

    // Inserts one income row. The defaults describe an ordinary order income on bill 7 and order
    // 1; passing order 0 makes a row that belongs to a bill only. The block time is stored as the
    // given text, with or without a zone. ASSERT_TRUE leaves only this helper when the insert
    // fails, so the calling test runs on with the failure recorded.
    void income(const std::string& block_time, const std::string& quantity, int64_t bill = 7, int64_t order = 1,
                const std::string& kind = "OrderIncome") {
        Income row;
        row.order_id = order;
        row.bill_id = bill;
        // Rows with an order get r1, r2 and so on, so no two of them in one test share a record
        // id. Rows without an order leave it empty and use up no number.
        row.asset_record_id = order ? "r" + std::to_string(++records_) : "";
        row.block_time = block_time;
        row.quantity = Decimal::parse(quantity).value();
        row.quantity_type = "QUV";
        row.i_type = kind;
        ASSERT_TRUE(new_incomes_store(db())->create_income(row).ok());
    }

    // Inserts one payout at ratio 1 on bill 7. No time is set here, so tests with time ranges can
    // rely only on bounds far from the present.
    void payout(int64_t miner, int64_t order, const std::string& quantity) {
        Payout row;
        row.user_id = miner;
        row.order_id = order;
        row.bill_id = 7;
        row.ratio_id = 1;
        row.ratio = Decimal(1);
        row.quantity = Decimal::parse(quantity).value();
        row.quantity_type = "QUV";
        ASSERT_TRUE(new_payouts_store(db())->insert_payout(row).ok());
    }

    SortedJson result_of(const std::string& path) {
        auto a = call("GET", path);
        // This must be EXPECT: the ASSERT macros return without a value and do not compile in a
        // function that returns one. After a wrong status the function still returns the result,
        // and the caller's own checks run on it.
        EXPECT_EQ(a.status, 200) << path << ": " << a.body;
        return a.result();
    }

    int records_ = 0;
};

// Sizes of zero or less become 20, sizes above 100 become 100, and pages below 1 become 1. The
// offset is (page - 1) * size after those corrections: page 2 with size 500 gives (2 - 1) * 100 =
// 100. For the largest page the product does not fit into 64 bits, and the offset must stop at the
// maximum instead of wrapping to a negative number.
TEST(PageInfoTest, Corrections) {
    struct Case {
        int64_t page, size, offset, limit, echoed_page;
    } cases[] = {
        {3, 10, 20, 10, 3},
        {0, 0, 0, 20, 1},
        {2, 500, 100, 100, 2},
        {-4, -1, 0, 20, 1},
        {1, 100, 0, 100, 1},
        {std::numeric_limits<int64_t>::max(), 100, std::numeric_limits<int64_t>::max(), 100,
         std::numeric_limits<int64_t>::max()},
    };
    for (const auto& c : cases) {
        PageInfo p{c.page, c.size};
        EXPECT_EQ(p.get_offset(), c.offset) << c.page << "/" << c.size;
        EXPECT_EQ(p.get_limit(), c.limit);
        // The fields are read after the getters and must hold the corrected values, since a list
        // echoes them back to the client.
        EXPECT_EQ(p.page_number, c.echoed_page);
        EXPECT_EQ(p.page_size, c.limit);
    }
}

TEST_P(ProfitRoutes, IncomePagesAndCorrections) {
    // Forty-five rows, one a minute from 08:00 to 08:44. The last row inserted is also the latest
    // in block time, so the newest comes first by either order.
    for (int i = 0; i < 45; ++i) income(fmt::format("2023-03-01T08:{:02}:00Z", i), "1");
    struct Case {
        std::string query;
        int64_t page, size;
        size_t rows;
        std::string first_block_time;
    } cases[] = {
        {"", 1, 20, 20, "2023-03-01T08:44:00Z"},
        {"?pageNumber=3&pageSize=10", 3, 10, 10, "2023-03-01T08:24:00Z"},
        {"?pageNumber=0&pageSize=0", 1, 20, 20, "2023-03-01T08:44:00Z"},
        {"?pageNumber=2&pageSize=500", 2, 100, 0, ""},
        {"?pageNumber=3", 3, 20, 5, "2023-03-01T08:04:00Z"},
        {"?pageNumber=9223372036854775807", 9223372036854775807, 20, 0, ""},
    };
    // The first row shows the offset: page 3 of 10 skips 20 rows, and 44 - 20 gives minute 24.
    // Page 3 of 20 skips 40 and leaves five rows, starting at minute 04. The total stays 45 even
    // when the page lies past the end.
    for (const auto& c : cases) {
        SortedJson r = result_of("/api/v1/profit/income" + c.query);
        EXPECT_EQ(r["pageNumber"], c.page) << c.query;
        EXPECT_EQ(r["pageSize"], c.size) << c.query;
        EXPECT_EQ(r["total"], 45) << c.query;
        ASSERT_EQ(r["data"].size(), c.rows) << c.query;
        // An empty page has no first row to look at.
        if (c.rows) {
            EXPECT_EQ(r["data"][0]["block_time"], c.first_block_time) << c.query;
        }
    }
    auto a = call("GET", "/api/v1/profit/income?pageSize=1");
    // The vectors are compared in order, so this fixes the sequence of the keys as well as their
    // names.
    EXPECT_EQ(a.result_keys(), (std::vector<std::string>{"pageNumber", "pageSize", "total", "data"}));
    SortedJson row = a.result()["data"][0];
    EXPECT_EQ(row["quantity"], "1");
    // The kind of income is called itype in the answer, while the query parameter that filters on
    // it is called type.
    EXPECT_EQ(row["itype"], "OrderIncome");
    EXPECT_FALSE(row.contains("deletedAt"));
}

TEST_P(ProfitRoutes, FiltersAndRanges) {
    income("2023-03-01T08:00:00Z", "1.25", 7, 1);
    income("2023-03-01T23:59:59Z", "2", 7, 1);
    income("2023-03-02T00:00:00Z", "4", 7, 2);
    // These two rows carry no zone and no order. The range cases below expect their times to be
    // read as UTC, next to the rows that end in Z.
    income("2023-03-01T10:00:00", "0.5", 5, 0, "BillIncentive");
    income("2023-03-01T11:00:00", "0.25", 6, 0, "BillIncentive");
    struct Case {
        std::string query;
        std::string sum;
        int64_t total;
    } cases[] = {
        {"", "8", 5},
        {"?type=BillIncentive&billId=5", "0.5", 1},
        {"?orderId=1", "3.25", 2},
        {"?timeFrom=2023-03-01T00:00:00Z&timeTo=2023-03-02T00:00:00Z", "4", 4},
        {"?timeFrom=2023-03-02T00:00:00Z", "4", 1},
        {"?timeTo=2023-03-01T18:00:00%2B08:00", "1.25", 1},  // 10:00 UTC, the bill incentive at 10:00 excluded
        {"?billId=99", "0", 0},
    };
    // The same query goes to the sum and to the list, so both routes must select the same rows.
    // The lower bound is inclusive and the upper one exclusive: the range over 1 March adds 1.25 +
    // 2 + 0.5 + 0.25 = 4 from four rows, while the row at midnight on 2 March is left to the range
    // that starts there. No matching row gives the sum "0".
    for (const auto& c : cases) {
        EXPECT_EQ(result_of("/api/v1/profit/income/sum" + c.query), c.sum) << c.query;
        EXPECT_EQ(result_of("/api/v1/profit/income" + c.query)["total"], c.total) << c.query;
    }
}

// A parameter that cannot be read is refused by name and not ignored, on the lists, the sums and
// the grouped sum alike. A time without a zone is refused in a query, although stored block times
// may lack one.
TEST_P(ProfitRoutes, BindingFailuresAnswer400) {
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {"/api/v1/profit/income?timeFrom=2023-03-01", "timeFrom must be an RFC 3339 time with a zone"},
        {"/api/v1/profit/income?pageNumber=x", "pageNumber must be an integer in range"},
        {"/api/v1/profit/income/sum?billId=1.5", "billId must be an integer in range"},
        {"/api/v1/profit/income/sumgroup?timeStamp=yesterday", "timeStamp must be an RFC 3339 time with a zone"},
        {"/api/v1/profit/payout?userId=abc", "userId must be an integer in range"},
        {"/api/v1/profit/payout/sum?timeTo=2023-03-01T00:00:00", "timeTo must be an RFC 3339 time with a zone"},
    };
    for (const auto& c : cases) expect_envelope(call("GET", c.path), 400, c.message);
}

TEST_P(ProfitRoutes, SumGroupBuckets) {
    // The rows sit on bucket edges, and their values are powers of two apart from the first, so a
    // wrong sum tells which row went astray.
    income("2023-03-08T10:00:00Z", "1.5");
    income("2023-03-06T00:00:00Z", "2");
    income("2023-03-05T23:59:59.5Z", "4");
    income("2023-02-28T12:00:00Z", "8");
    income("2023-02-28T13:00:00", "16", 5, 0, "BillIncentive");
    income("2022-04-01T00:00:00Z", "32");
    income("2022-03-31T23:59:59Z", "64");

    // 8 March 2023 is a Wednesday, so its week starts on Monday the 6th and holds 1.5 + 2 = 3.5.
    // The row half a second before that Monday falls into the week before, with both rows of 28
    // February: 4 + 8 + 16 = 28.
    SortedJson weeks = result_of("/api/v1/profit/income/sumgroup?groupType=week&timeStamp=2023-03-08T15:00:00Z");
    ASSERT_EQ(weeks.size(), 10u);
    EXPECT_EQ(weeks[0], (SortedJson{{"name", "03-06:03-13"},
                                    {"quantity", "3.5"},
                                    {"timeFrom", "2023-03-06T00:00:00Z"},
                                    {"timeTo", "2023-03-13T00:00:00Z"}}));
    EXPECT_EQ(weeks[1]["quantity"], "28");
    EXPECT_EQ(weeks[2]["quantity"], "0");
    EXPECT_EQ(weeks[9]["name"], "01-02:01-09");
    // 12 March is a Sunday and still belongs to the week that began on the 6th.
    EXPECT_EQ(result_of("/api/v1/profit/income/sumgroup?groupType=week&timeStamp=2023-03-12T20:00:00Z")[0]["name"],
              "03-06:03-13");

    SortedJson months = result_of("/api/v1/profit/income/sumgroup?groupType=month&timeStamp=2023-03-08T15:00:00Z");
    ASSERT_EQ(months.size(), 12u);
    EXPECT_EQ(months[0]["name"], "2023-03");
    EXPECT_EQ(months[0]["quantity"], "7.5");
    // February holds 8 + 16 = 24. Twelve buckets reach back to April 2022, so the 32 at the first
    // instant of that month counts and the 64 one second earlier does not.
    EXPECT_EQ(months[1]["quantity"], "24");
    EXPECT_EQ(months[11]["name"], "2022-04");
    EXPECT_EQ(months[11]["quantity"], "32");

    // Without groupType the buckets are days, seven of them, newest first.
    SortedJson days = result_of("/api/v1/profit/income/sumgroup?timeStamp=2023-03-01T10:00:00Z&type=OrderIncome");
    std::vector<std::string> names;
    for (const auto& d : days) names.push_back(d["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"03-01", "02-28", "02-27", "02-26", "02-25", "02-24", "02-23"}));
    EXPECT_EQ(days[1]["quantity"], "8");  // the bill incentive filtered out by type
    // The leap year puts 29 February directly before 1 March.
    EXPECT_EQ(result_of("/api/v1/profit/income/sumgroup?timeStamp=2024-03-01T10:00:00Z")[1]["name"], "02-29");
    // The day as the stamp's own zone names it.
    EXPECT_EQ(result_of("/api/v1/profit/income/sumgroup?timeStamp=2023-03-09T01:00:00%2B08:00")[0]["name"], "03-09");
}

TEST_P(ProfitRoutes, SumGroupWithoutStampUsesTheClock) {
    // The clock has to be set before the request, because the route reads it when no timeStamp is
    // given.
    now_ = 1677664800;  // 2023-03-01T10:00:00Z
    income("2023-03-01T09:00:00Z", "2");
    SortedJson days = result_of("/api/v1/profit/income/sumgroup");
    ASSERT_EQ(days.size(), 7u);
    EXPECT_EQ(days[0]["name"], "03-01");
    EXPECT_EQ(days[0]["quantity"], "2");
}

TEST_P(ProfitRoutes, PayoutListAndSum) {
    payout(1, 10, "1.5");
    // The long fraction checks exact decimal addition: 1.5 + 0.8999999761581421 must come back as
    // 2.3999999761581421 with no digit changed.
    payout(1, 11, "0.8999999761581421");
    payout(2, 10, "3.5");
    SortedJson list = result_of("/api/v1/profit/payout?userId=1");
    EXPECT_EQ(list["total"], 2);
    EXPECT_EQ(list["pageSize"], 20);
    ASSERT_EQ(list["payouts"].size(), 2u);
    EXPECT_EQ(list["payouts"][0]["award_type"], "");
    EXPECT_EQ(result_of("/api/v1/profit/payout/sum?userId=1"), "2.3999999761581421");
    EXPECT_EQ(result_of("/api/v1/profit/payout/sum?orderId=10"), "5");
    EXPECT_EQ(result_of("/api/v1/profit/payout/sum?timeTo=2000-01-01T00:00:00Z"), "0");
    // Three payouts at one a page leave exactly one on page 2. The rows stand under payouts here,
    // not under data as in the income list.
    EXPECT_EQ(result_of("/api/v1/profit/payout?pageSize=1&pageNumber=2")["payouts"].size(), 1u);
}

// Bounds are valid RFC 3339 whose UTC instant lies outside the years 0001 to 9999 that the tables hold:
// they are compared as times, never as texts ("10000-..." sorts before "2024-...").
TEST_P(ProfitRoutes, BoundsOutsideTheStoredYears) {
    // The quantities 1, 2, 4 up to 512 add up to 1023, and a missing row would change the sum in
    // its own way. The months run from 1 to 9 and start again at 1, since the format has room for
    // one digit. The two payouts also add up to 1023, so one expected sum serves both routes.
    for (int i = 0; i < 10; ++i) income(fmt::format("2024-0{}-01T00:00:00Z", i % 9 + 1), std::to_string(1 << i), 500);
    payout(1, 10, "1000");
    payout(1, 11, "23");
    struct Case {
        std::string range;
        std::string sum;
    } cases[] = {
        {"timeTo=9999-12-31T23:59:59-14:00", "1023"},      // year 10000 in UTC: no upper bound
        {"timeFrom=0000-01-01T00:00:00%2B14:00", "1023"},  // year -1 in UTC: no lower bound
        {"timeFrom=0000-01-01T00:00:00%2B14:00&timeTo=9999-12-31T23:59:59-14:00", "1023"},
        {"timeFrom=9999-12-31T23:59:59-14:00", "0"},  // after every stored time
        {"timeTo=0000-06-01T00:00:00Z", "0"},         // before every stored time
    };
    for (const auto& c : cases) {
        EXPECT_EQ(result_of("/api/v1/profit/income/sum?billId=500&" + c.range), c.sum) << c.range;
        EXPECT_EQ(result_of("/api/v1/profit/payout/sum?" + c.range), c.sum) << c.range;
        // The list totals are derived from the sum: ten incomes and two payouts when the range
        // takes in all rows, none when the sum is zero.
        const int64_t rows = c.sum == "0" ? 0 : 10;
        EXPECT_EQ(result_of("/api/v1/profit/income?billId=500&" + c.range)["total"], rows) << c.range;
        EXPECT_EQ(result_of("/api/v1/profit/payout?" + c.range)["total"], rows == 0 ? 0 : 2) << c.range;
    }

    // The last month of year 9999 sums up to its end (the bucket's end lies in year 10000).
    income("9999-12-15T00:00:00Z", "3", 501);
    // In its own zone the stamp is still in December 9999, and that names the bucket, although the
    // same instant in UTC is already in the next year.
    SortedJson december = result_of(
        "/api/v1/profit/income/sumgroup?billId=501&groupType=month&"
        "timeStamp=9999-12-31T23:59:59-14:00");
    EXPECT_EQ(december[0]["name"], "9999-12");
    EXPECT_EQ(december[0]["quantity"], "3");

    // A time stamp in year 0 names no bucket before year 1.
    for (const char* group : {"month", "week", "day"}) {
        SortedJson buckets = result_of(std::string("/api/v1/profit/income/sumgroup?groupType=") + group +
                                       "&timeStamp=0000-03-01T00:00:00Z");
        for (const auto& b : buckets) {
            const std::string name = b["name"];
            EXPECT_NE(name.front(), '-') << group << ": " << name;
            // Comparing as text works because these years have four digits, and a leading minus
            // sorts before a zero. Week and day names carry no year, so for them this is the check
            // that would notice a bucket before year 1.
            EXPECT_GE(b["timeFrom"].get<std::string>(), "0001-01-01T00:00:00Z") << group;
        }
    }
    EXPECT_EQ(result_of("/api/v1/profit/income/sumgroup?groupType=month&timeStamp=0000-03-01T00:00:00Z")[11]["name"],
              "0001-02");
}

// Runs the ProfitRoutes tests once per engine. PageInfoTest is a plain TEST and runs a single
// time.
INSTANTIATE_TEST_SUITE_P(Engines, ProfitRoutes, ::testing::ValuesIn(testing::kEngines), testing::engine_label);

}  // namespace
}  // namespace jox::api::profit
