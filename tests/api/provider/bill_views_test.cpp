// The bill lists and searches over real HTTP, on each engine, with a stand-in daemon on loopback.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/query.hpp"
#include "frame/json.hpp"
#include "profit/store_tables.hpp"
#include "storage_miner.pb.h"
#include "views_fixture.hpp"

namespace jox::testing {
namespace {

// Checks what the bill lists, the two searches and the single-bill view make of one seeded set of
// bills, orders, shares and challenge answers. Most tests call seed_pool(), ask a route and
// compare the JSON; the search tests also look at what the daemon double was asked and at what was
// written back into the bill row. The routes fill the same bill shape to different depths, and
// much of the checking is about which figures a route works out and which it leaves at zero or
// null. The daemon double keeps the behaviour a test gives it, so the order of requests and
// behaviour changes matters.
constexpr const char* kSearch = "/api/v1/minerProvider/get_bill_search";
constexpr const char* kUnBills = "/api/v1/minerProvider/get_unbill";

// Keeps the order of the answer, so comparing with a list of ids checks the sorting as well as the
// selection.
std::vector<std::string> bill_ids(const SortedJson& result) {
    std::vector<std::string> ids;
    for (const auto& bill : result["data"]) ids.push_back(bill["bill_id"]);
    return ids;
}

// Returns JSON null when no row has the id and reports no failure itself. Callers therefore check
// at least one real value, such as a count, and not only fields expected to be null.
SortedJson bill_of(const SortedJson& result, const std::string& id) {
    for (const auto& bill : result["data"])
        if (bill["bill_id"] == id) return bill;
    return nullptr;
}

// The expected challengeInfo of a bill. Only the user counters vary in these tests; the chain and
// pool counters are expected to be zero. The total is passed on its own because it need not equal
// failed plus success.
SortedJson counters(int64_t all, int64_t failed, int64_t success) {
    return {{"chain_challenge_count", 0},
            {"chain_challenge_failed_count", 0},
            {"chain_challenge_success_count", 0},
            {"pool_challenge_count", 0},
            {"pool_challenge_failed_count", 0},
            {"pool_challenge_success_count", 0},
            {"user_challenge_count", all},
            {"user_challenge_failed_count", failed},
            {"user_challenge_success_count", success}};
}

// Reads the row from the database and not through a route, to show what a search has stored. It
// takes the first match, so it suits only ids that a single row carries.
models::BillEntity stored_bill(db::Database& db, const std::string& id) {
    return db::Query<models::BillEntity>(db).where_eq("bill_id", id).first().value();
}

// Adds nothing to the fixture; the class gives these tests a suite name of their own to
// instantiate per engine.
class BillViews : public ProviderViews {};

// The filters go in the body and the paging goes in the query string. The expected ids are in
// answer order: 9 comes before 10, which sorting the ids as text would reverse. An end date alone
// filters nothing and gives both bills, whereas an unreadable start date still counts as a start,
// at the zero time, so the end applies and only bill 9 is left. A search by bill id ignores the
// page, and the total counts the matches, not the rows on the page.
TEST_P(BillViews, SearchesSelectBillsByTheFourWays) {
    seed_pool();
    struct Case {
        const char* name;
        const char* path;
        SortedJson body;
        std::string query;
        std::vector<std::string> ids;
        int64_t total;
    };
    const Case cases[] = {
        {"provide absent: bills with orders, 9 before 10", kSearch, SortedJson::object(), "", {"9", "10"}, 2},
        {"provide yes", kSearch, {{"provide", "yes"}}, "", {"9", "10"}, 2},
        {"provide no: bills without orders", kSearch, {{"provide", "no"}}, "", {"11"}, 1},
        {"start without end finds nothing", kSearch, {{"start_time", "2024-03-01"}}, "", {}, 0},
        {"end only is no date filter", kSearch, {{"end_time", "2024-03-11"}}, "", {"9", "10"}, 2},
        {"both bounds exclusive", kSearch, {{"start_time", "2024-03-10"}, {"end_time", "2024-03-13"}}, "", {"10"}, 1},
        {"month 13 is the zero time",
         kSearch,
         {{"start_time", "2024-13-01"}, {"end_time", "2024-03-11"}},
         "",
         {"9"},
         1},
        {"bill id is not paged", kSearch, {{"bill_id", "10"}}, "?pageSize=1&pageNumber=2", {"10"}, 1},
        {"bill id with dates",
         kSearch,
         {{"bill_id", "9"}, {"start_time", "2024-03-01"}, {"end_time", "2024-03-11"}},
         "",
         {"9"},
         1},
        {"second page", kSearch, SortedJson::object(), "?pageSize=1&pageNumber=2", {"10"}, 2},
        {"withdrawn bill not in the active search", kSearch, {{"bill_id", "12"}}, "", {}, 0},
        {"withdrawn bills", kUnBills, SortedJson::object(), "", {"12"}, 1},
        {"withdrawn bill by id", kUnBills, {{"bill_id", "12"}}, "", {"12"}, 1},
        {"active bill not in the withdrawn search", kUnBills, {{"bill_id", "9"}}, "", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SortedJson result = post(std::string(c.path) + c.query, c.body);
        EXPECT_EQ(bill_ids(result), c.ids);
        EXPECT_EQ(result["total"], c.total);
        // The cases without a match need this check of their own: comparing ids looks only at
        // elements and does not show that data is still an array.
        EXPECT_TRUE(result["data"].is_array());
    }
}

// Follows bill 9 through one search: the figures in the answer, the questions put to the daemon,
// the values stored afterwards and the order of the keys. It uses call() because the key check at
// the end needs the raw answer.
TEST_P(BillViews, SearchWorksOutEveryFigureOfABill) {
    seed_pool();
    auto answer = call("POST", kSearch, SortedJson{{"bill_id", "9"}}.dump());
    expect_envelope(answer, 200, "Response success");
    SortedJson bill = answer.result()["data"][0];
    EXPECT_EQ(bill["miner_count"], 2);  // two miners in force, one of them twice
    EXPECT_DOUBLE_EQ(bill["delivery_dividend"].get<double>(), 0.3);
    // The bill's own dividend plus the delivered income: 1.5 + 0.3 = 1.8. The bill's part is sent
    // as decimal text and the other two as numbers, hence the different comparisons.
    EXPECT_DOUBLE_EQ(bill["dividend"].get<double>(), 1.8);
    EXPECT_EQ(bill["bill_dividend"], "1.5");
    EXPECT_EQ(bill["order_count"], 2);
    EXPECT_EQ(bill["file_count"], 2);
    EXPECT_EQ(bill["file_total"], 100);
    EXPECT_EQ(bill["challengeInfo"], counters(2, 1, 1));  // failed answers sharing a reply hash count once
    EXPECT_EQ(bill["last_challenge_time"], "2024-04-04T00:00:00Z");
    EXPECT_EQ(bill["order_detail"],
              SortedJson::array(
                  {{{"order_created_at", "2024-03-11T00:00:00Z"}, {"order_id", "101"}, {"used_id", "buyer1"}},
                   {{"order_created_at", "2024-03-11T00:00:00Z"}, {"order_id", "102"}, {"used_id", "buyer1"}}}));

    // The order without a stored daemon id is looked up, and both ids go to the daemon in one question.
    auto looked_up = daemon_.calls("GetID");
    ASSERT_EQ(looked_up.size(), 1u);
    // Order 101 already has its daemon id z101, so the daemon is asked only about 102.
    EXPECT_EQ(looked_up[0].as<proto::IDRequest>().id(), "102");
    auto asked = daemon_.calls("GroupByIds");
    ASSERT_EQ(asked.size(), 1u);
    // The stored id and the one just looked up arrive together, in the order of the orders.
    auto ids = asked[0].as<proto::RequestIds>().ids();
    EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.end()), (std::vector<std::string>{"z101", "z102"}));

    // The figures are written back into the bill row.
    auto stored = stored_bill(db(), "9");
    // This write-back is what the test with the failing daemon relies on when it expects 2 and 100
    // to be still there.
    EXPECT_EQ(stored.file_count, 2);
    EXPECT_EQ(stored.file_total, 100);

    // The keys in the order in which the answer has to send them; a field added or moved in the
    // bill's JSON makes the comparison below fail.
    const std::vector<std::string> keys = {"asset",
                                           "price",
                                           "symbol",
                                           "precision",
                                           "expire_on",
                                           "expire_on_week",
                                           "deposit_ratio",
                                           "owner",
                                           "transaction_id",
                                           "bill_id",
                                           "bill_state",
                                           "state",
                                           "current_price",
                                           "unmatched_amount",
                                           "matched_amount",
                                           "benchmark_stake_rate",
                                           "order_created_at",
                                           "un_bill_transaction_id",
                                           "order_count",
                                           "bill_dividend",
                                           "delivery_dividend",
                                           "dividend",
                                           "file_count",
                                           "file_total",
                                           "miner_count",
                                           "challengeInfo",
                                           "last_challenge_time",
                                           "order_detail"};
    EXPECT_EQ(first_row_keys(answer), keys);
}

// Compares how the two searches count challenge answers. On the withdrawn bill 12 all four answers
// count, and two of them are neither failed nor successful, so the total is larger than the other
// two together.
TEST_P(BillViews, SearchesCountAnswersDifferently) {
    seed_pool();
    SortedJson withdrawn = bill_of(post(kUnBills, SortedJson::object()), "12");
    EXPECT_EQ(withdrawn["challengeInfo"], counters(4, 1, 1));  // every answer of a withdrawn bill
    SortedJson active = bill_of(post(kSearch, SortedJson::object()), "10");
    EXPECT_EQ(active["challengeInfo"], counters(0, 0, 0));
    // Without an answer to date it, the time is the zero time and not null.
    EXPECT_EQ(active["last_challenge_time"], "0001-01-01T00:00:00Z");
    EXPECT_EQ(active["miner_count"], 0);  // its only share is released

    SortedJson empty = bill_of(post(kSearch, {{"provide", "no"}}), "11");
    EXPECT_EQ(empty["order_count"], 0);
    EXPECT_EQ(empty["file_count"], 0);
    EXPECT_EQ(empty["file_total"], 0);
    // A bill without orders gives null here, not an empty array, while its counts are plain zeros.
    EXPECT_TRUE(empty["order_detail"].is_null());
}

// When the daemon gives no usable figures, the answer shows zero files but the stored figures must
// survive. Writing those zeros back would wipe out good values each time the daemon is down.
TEST_P(BillViews, FileFiguresWhenTheDaemonFails) {
    seed_pool();
    post(kSearch, {{"bill_id", "9"}});  // stores 2 and 100
    struct Case {
        const char* name;
        test::DaemonBehaviour group_by;
        test::DaemonBehaviour get_id;
    };
    // Both behaviours are set in each case, so nothing is left over from the one before. The last
    // case works only because the search asks for the id of order 102 again, although the first
    // search has already been told it.
    const Case cases[] = {
        {"answers late", test::DaemonBehaviour::slow(std::chrono::milliseconds(1500)), test::DaemonBehaviour::reply()},
        {"fails", test::DaemonBehaviour::fail(grpc::StatusCode::UNAVAILABLE, "down"), test::DaemonBehaviour::reply()},
        {"never answers an id", test::DaemonBehaviour::reply(), test::DaemonBehaviour::hang()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        daemon_.set_behaviour("GroupByIds", c.group_by);
        daemon_.set_behaviour("GetID", c.get_id);
        SortedJson bill = post(kSearch, {{"bill_id", "9"}})["data"][0];
        EXPECT_EQ(bill["file_count"], 0);
        EXPECT_EQ(bill["file_total"], 0);
        // The order count does not depend on the daemon and stays right.
        EXPECT_EQ(bill["order_count"], 2);
        auto stored = stored_bill(db(), "9");
        EXPECT_EQ(stored.file_count, 2);
        EXPECT_EQ(stored.file_total, 100);
    }
    // Stopping comes last, because the double is not started again in this test. A daemon that
    // cannot be reached must look the same as one that fails.
    daemon_.stop();
    SortedJson bill = post(kSearch, {{"bill_id", "9"}})["data"][0];
    EXPECT_EQ(bill["file_count"], 0);
    EXPECT_EQ(stored_bill(db(), "9").file_total, 100);
}

// The plain list works out the order count and leaves the other figures at their blank values: the
// dividend of bill 9 is "0" here, although the search reports 1.5. It holds the active bills with
// and without orders and leaves out the withdrawn bill 12.
TEST_P(BillViews, BillListCountsOrdersOnly) {
    seed_pool();
    SortedJson result = get("/api/v1/minerProvider/bill?pageSize=abc");
    EXPECT_EQ(bill_ids(result), (std::vector<std::string>{"9", "11", "10"}));
    EXPECT_EQ(result["total"], 3);
    // The paging values are echoed as the text that was sent, even when it is no number, and a
    // missing page number is echoed as "1". The unreadable size does not stop the three bills from
    // being listed.
    EXPECT_EQ(result["pageSize"], "abc");
    EXPECT_EQ(result["pageNumber"], "1");
    SortedJson nine = bill_of(result, "9");
    EXPECT_EQ(nine["order_count"], 2);
    EXPECT_EQ(nine["bill_dividend"], "0");
    EXPECT_EQ(nine["delivery_dividend"], 0);
    EXPECT_TRUE(nine["challengeInfo"].is_null());
    EXPECT_TRUE(nine["order_detail"].is_null());
    // Both paths must give the same result for the same query, so a change to one has to reach the
    // other.
    EXPECT_EQ(get("/api/v1/minerProvider/get_bill?pageSize=abc"), result);
}

// The view of one bill stands between list and search: it has the dividend and the order count but
// no challenge counters.
TEST_P(BillViews, OneBillById) {
    seed_pool();
    SortedJson nine = get("/api/v1/minerProvider/get_bill/9");
    EXPECT_EQ(nine["bill_id"], "9");
    EXPECT_EQ(nine["bill_dividend"], "1.5");
    EXPECT_EQ(nine["order_count"], 2);
    EXPECT_TRUE(nine["challengeInfo"].is_null());
    // A number that no bill has and a word that is no number are treated alike: the answer is a
    // blank bill with an empty id and zero times, not an error.
    for (const char* unknown : {"77", "first"}) {
        SCOPED_TRACE(unknown);
        SortedJson none = get(std::string("/api/v1/minerProvider/get_bill/") + unknown);
        EXPECT_EQ(none["bill_id"], "");
        EXPECT_EQ(none["bill_dividend"], "0");
        EXPECT_EQ(none["order_created_at"], "0001-01-01T00:00:00Z");
        EXPECT_EQ(none["last_challenge_time"], "0001-01-01T00:00:00Z");
        EXPECT_TRUE(none["order_detail"].is_null());
    }
}

// This list does not merge answers as the active search does. Bill 9 has three failed answers
// here, while the search counts one, because it takes those with the same reply hash together.
TEST_P(BillViews, FailedAnswersOfABillEveryOneCounted) {
    seed_pool();
    SortedJson page = get("/api/v1/minerProvider/get_bill_user_challenge_failed/9?pageSize=2");
    EXPECT_EQ(page["total"], 3);
    ASSERT_EQ(page["data"].size(), 2u);
    EXPECT_EQ(page["data"][0]["state"], "failed");
    SortedJson next = get("/api/v1/minerProvider/get_bill_user_challenge_failed/9?pageSize=2&pageNumber=2");
    ASSERT_EQ(next["data"].size(), 1u);
    // The third answer stands alone on page 2 and must not repeat the first row of page 1.
    EXPECT_NE(next["data"][0]["id"], page["data"][0]["id"]);
}

// Two rows of one bill id share the bill's incomes: each row counts them once, not once per row.
TEST_P(BillViews, RowsSharingABillIdCountItsIncomeOnce) {
    struct Case {
        const char* path;
        int64_t state;
    };
    const Case cases[] = {{kSearch, 0}, {kUnBills, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Both tables are emptied at the start of each case, since the second case would otherwise
        // also find the bills and the income of the first.
        ASSERT_TRUE(db().exec("DELETE FROM " + db().dialect().quote("quv_bill")).ok());
        ASSERT_TRUE(db().exec("DELETE FROM " + db().dialect().quote("incomes")).ok());
        for (const char* dividend : {"2", "3"}) {
            models::BillEntity b;
            b.bill_id = "10";
            // The state decides which search finds the rows: 0 for the active one, 1 for the
            // withdrawn one.
            b.bill_state = c.state;
            b.order_count = 1;
            b.bill_dividend = Decimal::parse(dividend).value();
            ASSERT_TRUE(db::create(db(), b).ok());
        }
        profit::Income income;
        // The income names the bill by number, while the bill row holds the same id as text.
        income.bill_id = 10;
        income.order_id = 1;
        // A very small amount makes double counting visible: counted once the dividends are
        // 2.00000001 and 3.00000001, counted twice they would end in 2. The difference is far
        // wider than the tolerance of the double comparison.
        income.quantity = Decimal::parse("0.00000001").value();
        income.i_type = "OrderIncome";
        income.asset_record_id = "r1";
        ASSERT_TRUE(db::create(db(), income).ok());

        // Asks once by bill id and once without a filter, because both ways of searching have to
        // keep the income from being doubled.
        for (const SortedJson& body : {SortedJson{{"bill_id", "10"}}, SortedJson::object()}) {
            SortedJson rows = post(c.path, body)["data"];
            ASSERT_EQ(rows.size(), 2u) << body;
            std::vector<double> dividends;
            for (const auto& row : rows) {
                EXPECT_DOUBLE_EQ(row["delivery_dividend"].get<double>(), 1e-08) << body;
                dividends.push_back(row["dividend"].get<double>());
            }
            // Sorted first, since the test makes no claim about which of the two rows comes first.
            std::sort(dividends.begin(), dividends.end());
            EXPECT_DOUBLE_EQ(dividends[0], 2.00000001) << body;
            EXPECT_DOUBLE_EQ(dividends[1], 3.00000001) << body;
        }
    }
}

// The id has to be JSON text; a number is refused and not converted.
TEST_P(BillViews, ABodyThatDoesNotBindIsRefused) {
    auto answer = call("POST", kSearch, "{\"bill_id\": 9}");
    EXPECT_EQ(answer.status, 400);
}

// Without an instantiation the TEST_P bodies above would not run at all.
INSTANTIATE_TEST_SUITE_P(Engines, BillViews, ::testing::ValuesIn(kEngines), engine_label);

}  // namespace
}  // namespace jox::testing
