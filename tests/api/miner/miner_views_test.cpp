// The miner group's views and acts over real HTTP against the chain node and indexer doubles, on every engine.
#include <thread>

#include <gtest/gtest.h>

#include "api/support/market_rig.hpp"
#include "chain/crypto/name.hpp"
#include "db/query.hpp"
#include "frame/json.hpp"
#include "models/chain_tables.hpp"
#include "profit/store_tables.hpp"

namespace jox::api::miner {
namespace {

using jox::testing::expect_envelope;

// Drives the miner endpoints through HTTP and checks the answers together with what they leave
// behind: pushed transactions, stored incomes, queued orders and indexer queries. A test first
// fills node tables, indexer fields or database rows, then sends requests with call() and compares
// the envelope. Several tests ask before the data is set and again afterwards, so the order of the
// steps decides whether a default or a chain figure is expected. The pool_loaded switch and the
// list of pauses come from the rig.
constexpr const char* kPool = chain::testing::kPoolAccount;

// Node tables are keyed by the 64-bit form of a name, so text names pass through here before they
// serve as row keys.
uint64_t name(const char* text) { return chain::name_from_string(text).value(); }

// Shapes one incentive action as the indexer nests it, with the amount under data.inc and the time
// and transaction id beside act.
SortedJson incentive(const char* bill_id, const char* quantity, const char* trx, const char* block_time) {
    return {
        {"rawData",
         {{"act",
           {{"data",
             {{"bill_id", bill_id}, {"owner", kPool}, {"inc", {{"quantity", quantity}, {"contract", "lorvessa"}}}}}}},
          {"block_time", block_time},
          {"trx_id", trx}}}};
}

class MinerRoutes : public jox::testing::MarketRig {
protected:
    // Gives bill 7 three actions, two in QUV and one in PST, of which the booking test expects two
    // rows.
    void incentive_records() {
        chain.indexer.set_field(
            "find_bill",
            SortedJson::array(
                {{{"id", "7"},
                  {"action", SortedJson::array({incentive("7", "1.5000 QUV", "t1", "2024-01-02T03:04:05"),
                                                incentive("7", "2.2500 QUV", "t2", "2024-01-03T03:04:05"),
                                                incentive("7", "3 PST", "t3", "2024-01-04T03:04:05")})}}}));
    }
    // Sorting by block time makes rows[0] the t1 record whatever order the rows were stored in. A
    // failed query is recorded and gives an empty list.
    std::vector<profit::Income> incomes() {
        auto rows = db::Query<profit::Income>(db()).order_by("block_time").find();
        EXPECT_TRUE(rows.ok()) << rows.message();
        return rows.ok() ? *rows : std::vector<profit::Income>{};
    }
    // The stake rate is in hundredths of a percent point, so 250 is answered as 2.5; the current
    // rate is passed as text.
    void maker(int64_t stake_rate, const char* current_rate) {
        chain.node.set_table("quv.token", "quvmaker",
                             {{name(kPool),
                               {{"miner", kPool},
                                {"current_rate", current_rate},
                                {"benchmark_stake_rate", stake_rate},
                                {"total_staked", {{"quantity", "20.0000 QUV"}, {"contract", "lorvessa"}}}}}});
    }
    // Replaces row 0, and the endpoint answers tokenx divided by tokeny.
    void inner_market(const char* x, const char* y) {
        chain.node.set_table("quv.token", "innermarker",
                             {{0,
                               {{"tokenx", {{"quantity", x}, {"contract", "lorvessa"}}},
                                {"tokeny", {{"quantity", y}, {"contract", "lorvessa"}}}}}});
    }
};

TEST_P(MinerRoutes, IncentiveBooksEachRecordOnceHoweverOftenItIsAsked) {
    incentive_records();
    auto first = call("POST", "/api/v1/miner/get_incentive", R"({"bill_id":"7"})", admin());
    expect_envelope(first, 200, "Response success");
    auto pushed = chain.node.pushed();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].name, "getincentive");
    // The caller gets the id of the transaction that was pushed, which ties the answer to the push
    // seen by the node.
    EXPECT_EQ(first.result(), SortedJson({{"data", pushed[0].transaction_id}}));
    // The list is searched because retries may add other pauses around the two-second one.
    EXPECT_NE(std::find(pauses.begin(), pauses.end(), std::chrono::milliseconds(2000)), pauses.end());

    expect_envelope(call("POST", "/api/v1/miner/get_incentive", R"({"bill_id":"7"})", admin()), 200,
                    "Response success");
    // Four simultaneous calls for the same bill compete to book the same records, which a plain
    // look-then-insert would not survive without duplicates.
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&] { call("POST", "/api/v1/miner/get_incentive", R"({"bill_id":"7"})", admin()); });
    // The threads use the fixture by reference, and the row count is final only once they have
    // ended.
    for (auto& t : callers) t.join();

    // Six requests have now seen the three actions, yet each QUV action is booked once.
    auto rows = incomes();
    ASSERT_EQ(rows.size(), 2u);  // the PST record carries no amount
    EXPECT_EQ(rows[0].bill_id, 7);
    // The amount is stored as a decimal, so "1.5000" comes back without its trailing zeros.
    EXPECT_EQ(rows[0].quantity.to_string(), "1.5");
    EXPECT_EQ(rows[0].quantity_type, "QUV");
    EXPECT_EQ(rows[0].i_type, "BillIncentive");
    EXPECT_EQ(rows[0].fetch_type, 1);
    EXPECT_EQ(rows[0].trx_id, "t1");
    EXPECT_EQ(rows[0].block_time, "2024-01-02T03:04:05");
    // The block time carries no zone and is read as UTC, while block_time above keeps the original
    // text.
    EXPECT_EQ(rows[0].origin_create_time.to_rfc3339(), "2024-01-02T03:04:05Z");
    // A bill incentive belongs to no order, which is stored as 0.
    EXPECT_EQ(rows[0].order_id, 0);
    EXPECT_EQ(rows[1].quantity.to_string(), "2.25");
}

TEST_P(MinerRoutes, IncentiveAnswers) {
    // Builds the node's error reply around an assertion message; the two replies below differ only
    // in that text.
    auto refusal = [](const char* what) {
        return test::HttpReply{
            500, "application/json", test::node_error_body(3050003, "eosio_assert_message_exception", what, what), {}};
    };
    // This message means there is nothing to withdraw, so it is answered as a success with a
    // notice.
    chain.node.override_endpoint("push_transaction", refusal("assertion failure with message: no such record"));
    auto none = call("POST", "/api/v1/miner/get_incentive", R"({"bill_id":"7"})", admin());
    expect_envelope(none, 200, "Response success", "There are currently no earnings available for withdrawal.");

    // Another assertion text is a real refusal, and the node's message must reach the caller.
    chain.node.override_endpoint("push_transaction", refusal("bill is locked"));
    auto refused = call("POST", "/api/v1/miner/get_incentive", R"({"bill_id":"7"})", admin());
    EXPECT_EQ(refused.status, 400);
    EXPECT_NE(refused.body.find("bill is locked"), std::string::npos) << refused.body;

    pool_loaded = false;
    expect_envelope(call("POST", "/api/v1/miner/get_incentive", R"({"bill_id":"7"})", admin()), 400,
                    "no pool account is loaded");
    EXPECT_EQ(call("POST", "/api/v1/miner/get_incentive", R"({"bill_id":7})", admin()).status, 400);
    // The account is restored so that the refusals below come from the bill id and not from the
    // missing pool.
    pool_loaded = true;
    // A bill id must be in its plain decimal form: a leading zero, a plus sign, an empty text and
    // a trailing blank are each refused.
    for (const char* id : {"07", "+7", "", "7 "}) {
        auto a = call("POST", "/api/v1/miner/get_incentive", SortedJson{{"bill_id", id}}.dump(), admin());
        EXPECT_EQ(a.status, 400) << id;
    }
    EXPECT_EQ(chain.node.pushes_received(), 2);  // the two refused above, each pushed once
    // Neither a refused push nor a refused request books an income.
    EXPECT_TRUE(incomes().empty());
}

TEST_P(MinerRoutes, RatesAndPrices) {
    // With no price row the price is 0.011, so the current rate is 1.1 / 0.011 = 100, and the
    // stake rate is 250 / 100 = 2.5.
    maker(250, "1.1");
    auto rates = call("GET", "/api/v1/miner/get_rate_info");
    expect_envelope(rates, 200, "Response success", SortedJson({{"benchmark_stake_rate", 2.5}, {"current_rate", 100}}));
    EXPECT_EQ(rates.result_keys(), (std::vector<std::string>{"benchmark_stake_rate", "current_rate"}));

    // Here the current rate is 250 / 0.011 = 22727.2727, cut to four places; the maker's 1.1 is
    // ignored.
    maker(0, "1.1");  // the configured default (250) takes the maker's place, current rate included
    expect_envelope(call("GET", "/api/v1/miner/get_rate_info"), 200, "Response success",
                    SortedJson({{"benchmark_stake_rate", 2.5}, {"current_rate", 22727.2727}}));

    // Asked before quvconfig is filled, so the default 400 shows first and the chain's 320
    // afterwards.
    expect_envelope(call("GET", "/api/v1/miner/get_bm_rate"), 200, "Response success", SortedJson({{"bmrate", 400}}));
    chain.node.set_table("quv.token", "quvconfig", {{name("bmrate"), {{"key", "bmrate"}, {"value", 320}}}});
    expect_envelope(call("GET", "/api/v1/miner/get_bm_rate"), 200, "Response success", SortedJson({{"bmrate", 320}}));

    expect_envelope(call("GET", "/api/v1/miner/get_bm_price"), 200, "Response success",
                    SortedJson({{"bmprice", 0.011}}));
    // Set last because the price also feeds the current rate above. The answer rounds 0.01236 to
    // four places, 0.0124.
    chain.node.set_table("quv.token", "bcprice",
                         {{0, {{"prices", SortedJson::array()}, {"benchmark_price", "0.01236"}}}});
    expect_envelope(call("GET", "/api/v1/miner/get_bm_price"), 200, "Response success",
                    SortedJson({{"bmprice", 0.0124}}));
}

TEST_P(MinerRoutes, InnerMarketRate) {
    struct Case {
        const char* x;
        const char* y;
        // The rate is text, which lets it carry +Inf for 1/0 and NaN for 0/0, values JSON numbers
        // cannot hold. An amount without a symbol counts as 0, so the last case is 0/9.
        const char* want;
    } cases[] = {{"1.0000 QUV", "9 PST", "0.1111"},
                 {"1.0000 QUV", "0 PST", "+Inf"},
                 {"0.0000 QUV", "0 PST", "NaN"},
                 {"1.0000", "9 PST", "0.0000"}};
    // Without a table row the rate is an empty text, so this must run before the first
    // inner_market call.
    expect_envelope(call("GET", "/api/v1/miner/get_inner_marker"), 200, "Response success",
                    SortedJson({{"rsi/quv", ""}}));
    for (const auto& c : cases) {
        inner_market(c.x, c.y);
        expect_envelope(call("GET", "/api/v1/miner/get_inner_marker"), 200, "Response success",
                        SortedJson({{"rsi/quv", c.want}}));
    }
}

TEST_P(MinerRoutes, BalancesAndAssets) {
    auto row = [](const char* q) { return SortedJson{{"balance", {{"quantity", q}, {"contract", "lorvessa"}}}}; };
    // With no rows the balance is an empty object, while the asset list below is null.
    expect_envelope(call("GET", "/api/v1/miner/get_balance"), 200, "Response success",
                    SortedJson({{"data", SortedJson::object()}}));
    expect_envelope(call("GET", "/api/v1/miner/get_quv_asset"), 200, "Response success",
                    SortedJson({{"data", nullptr}}));
    // QUV is stored first and PST second; the balance sorts by symbol, but the asset list keeps
    // the row order.
    chain.node.set_table(kPool, "accounts", {{1, row("10.0000 QUV")}, {2, row("3 PST")}});
    auto balance = call("GET", "/api/v1/miner/get_balance");
    expect_envelope(balance, 200, "Response success", SortedJson({{"data", {{"PST", 3}, {"QUV", 10}}}}));
    // Checked in the raw body, since comparing parsed objects would not show the key order.
    EXPECT_NE(balance.body.find(R"({"PST":3,"QUV":10})"), std::string::npos) << balance.body;
    expect_envelope(call("GET", "/api/v1/miner/get_quv_asset"), 200, "Response success",
                    SortedJson({{"data", {{{"symbol", "QUV"}, {"amount", 10}}, {{"symbol", "PST"}, {"amount", 3}}}}}));
}

TEST_P(MinerRoutes, AssetRecordPage) {
    // The total comes from its own indexer field, so 17 can stand beside a page holding one
    // record.
    chain.indexer.set_field("count_tokens_action", 17);
    SortedJson data = {{"quantity", {{"quantity", "1.0000 QUV"}, {"contract", "lorvessa"}}}};
    // The action leaves out its transaction id and block fields, and the record is still made.
    SortedJson raw = {{"act", {{"name", "extransfer"}, {"data", data}}}};
    SortedJson transfer = {{"account_from", {{"id", kPool}}},
                           {"account_to", {{"id", "bob"}}},
                           {"contract_action", "quv.token/extransfer"},
                           {"action", {{"rawData", raw}}},
                           {"id", 3},
                           {"createdAt", "2024-01-02T03:04:05Z"}};
    chain.indexer.set_field("find_tokens_action", SortedJson::array({transfer}));
    // Page 0 is read like page 1, so the skip is 0 and not negative.
    auto a = call("GET", "/api/v1/miner/get_quv_asset_record?pageSize=5&pageNumber=0");
    expect_envelope(a, 200, "Response success");
    EXPECT_EQ(a.result_keys(), (std::vector<std::string>{"count", "data", "record_count"}));
    EXPECT_EQ(a.result()["count"], 17);
    EXPECT_EQ(a.result()["record_count"], 1);
    EXPECT_EQ(a.result()["data"][0]["record_type"], "transfer_out");
    auto queries = chain.indexer.queries();
    ASSERT_FALSE(queries.empty());
    bool paged = false;
    // Looks through the queries sent, so the test does not depend on their number or order.
    for (const auto& q : queries) paged |= q.text.find("skip: 0, limit: 5") != std::string::npos;
    EXPECT_TRUE(paged);

    // A page far out cannot overflow the skip: sizes are clamped before they are multiplied.
    expect_envelope(call("GET", "/api/v1/miner/get_quv_asset_record?pageSize=9223372036854775807&pageNumber=3"), 200,
                    "Response success");
    bool clamped = false;
    // The huge size becomes 1000, and page 3 skips (3 - 1) * 1000 = 2000 rows.
    for (const auto& q : chain.indexer.queries())
        clamped |= q.text.find("skip: 2000, limit: 1000") != std::string::npos;
    EXPECT_TRUE(clamped);

    // An empty page answers null data, while the count still reports the indexer's total.
    chain.indexer.set_field("find_tokens_action", SortedJson::array());
    expect_envelope(call("GET", "/api/v1/miner/get_quv_asset_record"), 200, "Response success",
                    SortedJson({{"count", 17}, {"data", nullptr}, {"record_count", 0}}));
}

TEST_P(MinerRoutes, ClaimOffersAKnownOrderToTheSyncQueueOnce) {
    auto& queue = services_.work_queues().orders_to_sync_assets_record;
    // Empties the queue first, so that whatever is popped later was put there by this test.
    while (queue.try_pop()) {}
    expect_envelope(call("POST", "/api/v1/miner/get_claim", R"({"order_id":"55"})"), 400, "Order not found: 55");
    models::FindSellingOrder order;
    order.order_id = "55";
    order.user_id = "buyer1";
    ASSERT_TRUE(db::create(db(), order).ok());
    expect_envelope(call("POST", "/api/v1/miner/get_claim", R"({"order_id":"55"})"), 200, "Response success",
                    SortedJson({{"data", "Order collection is in progress"}}));
    // The order arrives as text and is queued as a number.
    EXPECT_EQ(queue.try_pop(), std::optional<int64_t>(55));
    {
        // While the order is claimed as in flight, the caller gets the same answer but nothing is
        // queued, which prevents a second run beside the first.
        auto running = services_.orders_in_flight->try_claim(55);
        ASSERT_TRUE(running);
        expect_envelope(call("POST", "/api/v1/miner/get_claim", R"({"order_id":"55"})"), 200, "Response success",
                        SortedJson({{"data", "Order collection is in progress"}}));
        EXPECT_FALSE(queue.try_pop());
    }
    // This endpoint takes the order id as text, whereas get_order_account wants a number.
    EXPECT_EQ(call("POST", "/api/v1/miner/get_claim", R"({"order_id":55})").status, 400);
}

TEST_P(MinerRoutes, OrderBuyersAccount) {
    models::FindSellingOrder order;
    // Stored as text although the request sends the number 9, so the handler has to bridge the two
    // forms.
    order.order_id = "9";
    order.user_id = "buyer1";
    ASSERT_TRUE(db::create(db(), order).ok());
    chain.node.set_account(
        "buyer1",
        SortedJson{{"account_name", "buyer1"},
                   {"head_block_num", 12},
                   {"privileged", false},
                   {"permissions",
                    SortedJson::array({{{"perm_name", "owner"},
                                        {"parent", ""},
                                        {"required_auth", {{"threshold", 1}, {"keys", SortedJson::array()}}}}})}});
    auto a = call("POST", "/api/v1/miner/get_order_account", R"({"order_id":9})");
    expect_envelope(a, 200, "Response success");
    EXPECT_EQ(a.result()["data"]["account_name"], "buyer1");
    EXPECT_EQ(a.result()["data"]["permissions"][0]["perm_name"], "owner");
    // An unknown order is no error; it answers an account whose fields are empty.
    auto unknown = call("POST", "/api/v1/miner/get_order_account", R"({"order_id":10})");
    expect_envelope(unknown, 200, "Response success");
    EXPECT_EQ(unknown.result()["data"]["account_name"], "");
    EXPECT_EQ(call("POST", "/api/v1/miner/get_order_account", R"({"order_id":"9"})").status, 400);
}

TEST_P(MinerRoutes, IncentiveDetailPages) {
    // One time ends in Z and the others do not, so the range below has to cope with both forms.
    for (const char* t :
         {"2024-01-01T00:00:00", "2024-01-02T00:00:00", "2024-01-02T12:00:00Z", "2024-01-03T00:00:00"}) {
        profit::Income income;
        income.bill_id = 7;
        income.quantity = Decimal(1);
        income.block_time = t;
        ASSERT_TRUE(db::create(db(), income).ok());
    }
    auto detail = [&](const std::string& body, const std::string& query = "") {
        return call("POST", "/api/v1/miner/get_incentive_detail" + query, body);
    };
    // The page is cut to two rows while total still counts four, and the newest block time comes
    // first.
    auto all = detail(R"({"bill_id":"7"})", "?pageSize=2");
    expect_envelope(all, 200, "Response success");
    EXPECT_EQ(all.result_keys(), (std::vector<std::string>{"data", "pageNumber", "pageSize", "total"}));
    EXPECT_EQ(all.result()["total"], 4);
    EXPECT_EQ(all.result()["pageSize"], "2");
    EXPECT_EQ(all.result()["pageNumber"], "1");
    ASSERT_EQ(all.result()["data"].size(), 2u);
    EXPECT_EQ(all.result()["data"][0]["block_time"], "2024-01-03T00:00:00");

    // Midnight of January 1 and of January 3 fall exactly on the bounds, which leaves the two rows
    // of January 2.
    auto ranged = detail(R"({"bill_id":"7","start_time":"2024-01-01","end_time":"2024-01-03"})");
    EXPECT_EQ(ranged.result()["total"], 2);  // both bounds excluded
    // A start without an end matches nothing, so an open range has to be given an explicit end.
    auto open_end = detail(R"({"bill_id":"7","start_time":"2024-01-01"})");
    expect_envelope(open_end, 200, "Response success",
                    SortedJson({{"data", SortedJson::array()}, {"pageNumber", "1"}, {"pageSize", "10"}, {"total", 0}}));
    // Without a bill the answer is an empty page and not a refusal, and the unreadable page size
    // is echoed.
    auto no_bill = detail(R"({})", "?pageSize=abc");
    expect_envelope(
        no_bill, 200, "Response success",
        SortedJson({{"data", SortedJson::array()}, {"pageNumber", "1"}, {"pageSize", "abc"}, {"total", 0}}));
    EXPECT_EQ(detail(R"({"bill_id":7})").status, 400);
}

INSTANTIATE_TEST_SUITE_P(Engines, MinerRoutes, ::testing::ValuesIn(jox::testing::kEngines), jox::testing::engine_label);

}  // namespace
}  // namespace jox::api::miner
