// The order views over real HTTP, on each engine: the stored selling orders with their figures, the
// per-order rows and the sold orders read from a stand-in history indexer.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "chain/chain_fixture.hpp"
#include "db/query.hpp"
#include "frame/json.hpp"
#include "views_fixture.hpp"

namespace jox::testing {
namespace {

// Sends requests to the order routes and compares the JSON answers with known rows. Tests that
// need stored orders call seed_pool first; the paging test creates its own rows through
// db::create. The sold and purchased order tests fill the indexer of chain_ before the request,
// because the route reads its records from there. The sold order test then queries the database as
// well, to see what the requests left behind. Every test runs once for each engine in kEngines.
constexpr const char* kSearch = "/api/v1/minerProvider/get_selling_order_search";

// Keeps the order of the answer, so comparing the list checks the sorting too. A null "data" and
// an empty array both give an empty list; a test that cares about the difference must look at
// "data" itself.
std::vector<std::string> order_ids(const SortedJson& result) {
    std::vector<std::string> ids;
    for (const auto& order : result["data"]) ids.push_back(order["order_id"]);
    return ids;
}

class OrderViews : public ProviderViews {
protected:
    // The base version runs first so that the two assignments here win. The account is fetched
    // from chain_ at each call, and the empty pause makes any wait between tries take no time.
    void adjust_services(service::Services& services) override {
        ProviderViews::adjust_services(services);
        services.chain_account = [this] { return chain_.account(); };
        services.pause = [](std::chrono::milliseconds) {};
    }

    // Built anew with the fixture for each test, so records or replies set on its indexer do not
    // reach the next test.
    chain::testing::ChainRig chain_;
};

TEST_P(OrderViews, SearchSelectsByBillOrOrder) {
    seed_pool();
    const SortedJson march{{"start_time", "2024-03-01"}, {"end_time", "2024-03-31"}};
    // Works on a copy of march, so the cases don't affect each other; a key present in both takes
    // its value from extra.
    auto with = [&](SortedJson extra) {
        SortedJson body = march;
        body.update(extra);
        return body;
    };
    // The total is stated apart from the ids because the two can differ: the last case expects no
    // rows but a total of 1.
    struct Case {
        const char* name;
        SortedJson body;
        std::vector<std::string> ids;
        int64_t total;
    };
    const Case cases[] = {
        {"bill id", with({{"bill_id", "9"}}), {"102", "101"}, 2},
        {"bill id without dates finds nothing", {{"bill_id", "9"}}, {}, 0},
        {"bill id and order id: the order's rows", with({{"bill_id", "9"}, {"order_id", "101"}}), {"101"}, 1},
        {"order id without bill id matches rows without a bill", with({{"order_id", "101"}}), {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SortedJson result = post(kSearch, c.body);
        EXPECT_EQ(order_ids(result), c.ids);
        EXPECT_EQ(result["total"], c.total);
    }
    SortedJson neither = post(kSearch, march);
    // Without a bill or an order the data is null, not an empty array. order_ids would hide that,
    // so it is checked directly.
    EXPECT_TRUE(neither["data"].is_null());
    EXPECT_EQ(neither["total"], 0);
}

TEST_P(OrderViews, SearchWorksOutEveryFigureOfAnOrder) {
    seed_pool();
    // Uses call instead of post because the envelope and the order of the row's keys are checked
    // on the whole answer further down.
    auto answer = call("POST", kSearch,
                       SortedJson{{"bill_id", "9"}, {"start_time", "2024-03-01"}, {"end_time", "2024-03-31"}}.dump());
    expect_envelope(answer, 200, "Response success");
    SortedJson result = answer.result();
    // The search lists 102 before 101, so the order with the shares and challenges is at index 1.
    SortedJson first = result["data"][1];  // order 101
    EXPECT_EQ(first["order_id"], "101");
    EXPECT_EQ(first["miner_count"], 1);  // two shares on one miner
    EXPECT_EQ(first["miner_info"], SortedJson::array({"https://m1.example"}));
    EXPECT_EQ(first["file_count"], 2);
    EXPECT_EQ(first["file_total"], 100);
    // The counts must add up: 4 user challenges are 3 failed and 1 successful.
    EXPECT_EQ(first["challengeInfo"]["user_challenge_count"], 4);
    EXPECT_EQ(first["challengeInfo"]["user_challenge_failed_count"], 3);  // every failed answer
    EXPECT_EQ(first["challengeInfo"]["user_challenge_success_count"], 1);
    EXPECT_EQ(first["challengeInfo"]["pool_challenge_count"], 0);
    EXPECT_EQ(first["last_challenge_time"], "2024-04-04T00:00:00Z");
    EXPECT_EQ(first["delivery_dividend"], 0);

    SortedJson second = result["data"][0];  // order 102, on a miner without an address
    EXPECT_EQ(second["miner_info"], SortedJson::array({"http://10.0.0.2:9000"}));
    EXPECT_EQ(second["challengeInfo"]["user_challenge_count"], 0);
    EXPECT_EQ(second["zov_id"], "");  // the looked-up id is not stored

    // The order of bill 10 is found but counts no miners, and its miner_info must then be an empty
    // array, not null.
    SortedJson released = post(kSearch, {{"bill_id", "10"}, {"start_time", "2024-03-01"}, {"end_time", "2024-03-31"}});
    EXPECT_EQ(released["data"][0]["miner_count"], 0);
    EXPECT_EQ(released["data"][0]["miner_info"], SortedJson::array());

    // The vectors are compared element by element, so a key that is added, dropped, renamed or
    // moved fails the test. A new field in the row has to be entered here at its exact place.
    const std::vector<std::string> keys = {"id",
                                           "epoch",
                                           "user_pledge_amount",
                                           "miner_lock_pst_amount",
                                           "miner_lock_quv_amount",
                                           "price_amount",
                                           "settlement_pledge_amount",
                                           "lock_pledge_amount",
                                           "state",
                                           "deliver_start_date",
                                           "latest_settlement_date",
                                           "miner_lock_rsi_amount",
                                           "miner_rsi_amount",
                                           "user_rsi_amount",
                                           "deposit_amount",
                                           "deposit_valid",
                                           "order_id",
                                           "cancel_date",
                                           "user_id",
                                           "bill_id",
                                           "miner_id",
                                           "order_created_at",
                                           "file_count",
                                           "file_total",
                                           "miner_count",
                                           "challengeInfo",
                                           "miner_info",
                                           "last_challenge_time",
                                           "delivery_dividend",
                                           "zov_id"};
    EXPECT_EQ(first_row_keys(answer), keys);
}

// A single order is returned with its stored zov_id, while challengeInfo and miner_info, which the
// search fills in, stay null.
TEST_P(OrderViews, OneStoredOrderById) {
    seed_pool();
    SortedJson order = get("/api/v1/minerProvider/get_selling_order/101");
    EXPECT_EQ(order["order_id"], "101");
    EXPECT_EQ(order["zov_id"], "z101");
    EXPECT_TRUE(order["challengeInfo"].is_null());
    EXPECT_TRUE(order["miner_info"].is_null());
    // An unknown id is not answered with null but with an order of zero values: id 0, empty texts
    // and the zero time of year 1. Callers have to test the id to notice it.
    SortedJson none = get("/api/v1/minerProvider/get_selling_order/999");
    EXPECT_EQ(none["id"], 0);
    EXPECT_EQ(none["order_id"], "");
    EXPECT_EQ(none["order_created_at"], "0001-01-01T00:00:00Z");
}

TEST_P(OrderViews, RowsOfAnOrderByPage) {
    for (int i = 0; i < 5; ++i) {
        models::MerkleEntity m;
        m.order_id = 5;
        m.merkle_root = "root" + std::to_string(i);
        ASSERT_TRUE(db::create(db(), m).ok());
    }
    // A row of another order; if the filter on the order were lost, the total below would be 6
    // instead of 5.
    models::MerkleEntity other;
    other.order_id = 6;
    ASSERT_TRUE(db::create(db(), other).ok());
    // Pages count from 1: page 2 of size 2 skips (2 - 1) * 2 = 2 rows and returns root2 and root3.
    // The total still counts all 5 rows of the order.
    SortedJson page = get("/api/v1/minerProvider/get_merkle/5?pageSize=2&pageNumber=2");
    EXPECT_EQ(page["total"], 5);
    ASSERT_EQ(page["data"].size(), 2u);
    EXPECT_EQ(page["data"][0]["merkle_root"], "root2");
    EXPECT_EQ(page["data"][1]["merkle_root"], "root3");

    // order_id is left at its default, which is what makes this row answer for order 0 below.
    models::ArbitrationEntity zero;
    zero.state = "sent";
    ASSERT_TRUE(db::create(db(), zero).ok());
    SortedJson first = get("/api/v1/minerProvider/get_arbitration/first");  // not a number: order 0
    EXPECT_EQ(first["total"], 1);
    EXPECT_EQ(first["data"][0]["state"], "sent");

    SortedJson none = get("/api/v1/minerProvider/get_challenge/77");
    EXPECT_EQ(none["total"], 0);
    // No rows gives an empty array here, unlike the search without a bill or order, which gives
    // null.
    EXPECT_EQ(none["data"], SortedJson::array());
}

// Builds one indexer record. Its createdAt is set on purpose: the stored row is later expected to
// have no creation time in spite of it.
SortedJson sold_order(const std::string& id, const std::string& bill, int64_t state, const std::string& price) {
    return {{"id", id},
            {"user", {{"id", "buyer2"}}},
            {"miner", {{"id", chain::testing::kPoolAccount}}},
            {"bill", {{"id", bill}}},
            {"epoch", 4},
            {"state", state},
            {"price_amount", price},
            {"createdAt", "2024-05-01T00:00:00Z"}};
}

TEST_P(OrderViews, SoldOrdersAreStoredOncePerOrderId) {
    seed_pool();
    // Order 201 is new to the database and 101 is already seeded, so one request covers both the
    // insert and the update.
    chain_.indexer.set_field("find_order", SortedJson::array({sold_order("201", "99", 1, "1.0000 QUV"),
                                                              sold_order("101", "9", 0, "2.0000 QUV")}));
    // Requests at the same time never store one order twice.
    std::vector<std::thread> callers;
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates; no lock is needed.
    std::vector<long> statuses(6);
    for (std::size_t i = 0; i < statuses.size(); ++i)
        callers.emplace_back([&, i] { statuses[i] = call("GET", "/api/v1/minerProvider/get_selling_order").status; });
    // All threads must be joined before statuses is read.
    for (auto& t : callers) t.join();
    for (long s : statuses) EXPECT_EQ(s, 200);

    SortedJson result = get("/api/v1/minerProvider/get_selling_order");
    ASSERT_EQ(result["data"].size(), 2u);
    EXPECT_EQ(result["data"][0]["id"], "201");

    auto fresh = db::Query<models::FindSellingOrder>(db()).where_eq("order_id", "201").find().value();
    // Seven requests have seen order 201 by now, six of them at the same time, and there must
    // still be a single row.
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].bill_id, "99");
    EXPECT_TRUE(fresh[0].order_created_at.is_zero());
    auto known = db::Query<models::FindSellingOrder>(db()).where_eq("order_id", "101").find().value();
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(known[0].state, 1);  // a record's state 0 leaves the stored state
    // The record's price replaces the stored one, while zov_id, which the record doesn't carry,
    // keeps its seeded value.
    EXPECT_EQ(known[0].price_amount, "2.0000 QUV");
    EXPECT_EQ(known[0].zov_id, "z101");

    // A row without a creation time is never found by the search.
    SortedJson search = post(kSearch, {{"bill_id", "99"}, {"start_time", "2000-01-01"}, {"end_time", "2100-01-01"}});
    // Even a range of a hundred years misses order 201, since its zero creation time lies before
    // the year 2000.
    EXPECT_EQ(search["total"], 0);
}

TEST_P(OrderViews, PurchasedOrdersFromTheIndexer) {
    chain_.indexer.set_field("find_order", SortedJson::array({sold_order("301", "7", 1, "1.0000 QUV")}));
    SortedJson result = get("/api/v1/minerProvider/get_purchased_order");
    ASSERT_EQ(result["data"].size(), 1u);
    EXPECT_EQ(result["data"][0]["id"], "301");
    // From here the indexer answers with status 500, and the route reports this as null data
    // instead of the earlier record.
    chain_.indexer.override_reply(test::HttpReply{500, "application/json", "down", {}});
    EXPECT_TRUE(get("/api/v1/minerProvider/get_purchased_order")["data"].is_null());
}

// The TEST_P bodies above run only through this line; engine_label supplies the name suffix of
// each engine's run.
INSTANTIATE_TEST_SUITE_P(Engines, OrderViews, ::testing::ValuesIn(kEngines), engine_label);

}  // namespace
}  // namespace jox::testing
