// The pool dashboard over real HTTP on every engine: the empty record byte for byte, and one fixture
// covering the counts, sums, rankings and the bill nearest to expiry.
#include <filesystem>

#include <gtest/gtest.h>

#include "api/pool/pool_rig.hpp"
#include "db/query.hpp"
#include "frame/json.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"
#include "profit/store_tables.hpp"

namespace jox::api::pool::testing {
namespace {

using jox::testing::expect_envelope;

// Fills the pool's tables with rows chosen so that each rule of the dashboard changes a figure,
// then compares the answer to a full expected record. The helpers write one row each and place
// their times relative to the rig's clock, which keeps expiry and week counts independent of the
// day the tests run. Other tests cover an empty database, bills that stay off the expiry list,
// exact summing and a missing settings file. The value kDay is the length of a day in seconds.
constexpr int64_t kDay = 86400;

// Adds row builders to the pool rig. Each sets only the fields that matter to the figures and
// records a failure if the insert does not succeed.
class PoolDashboardRoute : public PoolRig {
protected:
    int64_t now() const { return now_.load(); }
    // Formats a Unix time as the UTC text in which a bill's expiry is stored and answered.
    std::string utc(int64_t unix_seconds) const { return db::Timestamp::from_unix_seconds(unix_seconds).to_rfc3339(); }
    template <class Row>
    Row add(Row row) {
        auto created = db::create(db(), row);
        EXPECT_TRUE(created.ok()) << created.message();
        return row;
    }
    int64_t add_miner(const std::string& account, const std::string& space, const std::string& status,
                      const std::string& address, int64_t is_delete = 0) {
        models::MinerEntity m;
        m.quv_account = account;
        m.space = space;
        m.status = status;
        m.address = address;
        m.ipaddress = "10.0.0.5";
        m.port = 9000;
        m.bucket = "bucket-" + account;
        m.peer_id = "peer-" + account;
        m.miner_type = "pin";
        m.is_delete = is_delete;
        return add(m).id;
    }
    // Amounts stay text while the dividend is a decimal. A negative number of days gives a bill
    // that has already expired.
    void add_bill(const std::string& bill_id, int64_t state, const std::string& matched, const std::string& unmatched,
                  int64_t expires_in_days, const std::string& dividend) {
        models::BillEntity b;
        b.bill_id = bill_id;
        b.bill_state = state;
        b.matched_amount = matched;
        b.unmatched_amount = unmatched;
        b.expire_on = utc(now() + expires_in_days * kDay);
        b.bill_dividend = Decimal::parse(dividend).value();
        add(b);
    }
    // The space is a byte count in text form, and only locked shares add to a miner's score.
    void add_share(int64_t miner_id, const std::string& bill_id, const std::string& order_id, const std::string& space,
                   bool lock) {
        models::MinerSpaceDistribute s;
        s.miner_id = miner_id;
        s.bill_id = bill_id;
        s.order_id = order_id;
        s.space = space;
        s.lock = lock;
        add(s);
    }
    // The state is the numeric code the dashboard counts by: 0 waiting, 1 deliver, 4 end.
    void add_order(const std::string& order_id, int64_t state, int64_t created_days_ago) {
        models::FindSellingOrder o;
        o.order_id = order_id;
        o.state = state;
        o.order_created_at = db::Timestamp::from_unix_seconds(now() - created_days_ago * kDay);
        add(o);
    }
    void add_income(int64_t order_id, const std::string& quantity, const std::string& type) {
        profit::Income i;
        i.order_id = order_id;
        i.quantity = Decimal::parse(quantity).value();
        i.i_type = type;
        // A fresh record id for each call lets two incomes with equal order, amount and type stand
        // as separate rows.
        i.asset_record_id = "record-" + std::to_string(++records_);
        add(i);
    }
    void add_payout(int64_t miner_id, const std::string& quantity) {
        profit::Payout p;
        p.user_id = miner_id;
        // Each payout gets its own order number from the same counter, so repeated payouts to one
        // miner remain distinct.
        p.order_id = ++records_;
        p.quantity = Decimal::parse(quantity).value();
        p.award_type = "order";
        add(p);
    }
    // Takes an age in seconds, since the dashboard reports the time of the latest finished answer.
    void add_answer(const std::string& state, int64_t order_id, int64_t seconds_ago) {
        models::ChallengeRespEntity r;
        r.state = state;
        r.order_id = order_id;
        r.created_at = db::Timestamp::from_unix_seconds(now() - seconds_ago);
        add(r);
    }
    void add_arbitration(const std::string& state, int64_t order_id, const std::string& reply_hash) {
        models::ArbitrationEntity a;
        a.state = state;
        a.order_id = order_id;
        a.reply_hash = reply_hash;
        add(a);
    }

    // Shared by incomes and payouts, which need numbers that differ, not numbers without gaps.
    int64_t records_ = 0;
};

TEST_P(PoolDashboardRoute, AnEmptyDatabaseGivesTheEmptyRecord) {
    auto answer = call("GET", "/api/v1/minerPool/miner_pool_info");
    EXPECT_EQ(answer.status, 200);
    // Compared byte for byte, as parsed JSON would hide the key order. With no rows most lists are
    // empty arrays but order_rank is null, and rpc and p2p are filled from the settings.
    EXPECT_EQ(answer.body,
              R"({"code":200,"message":"Response success","result":{"id":0,"version":"","eigenvalues":"",)"
              R"("miner_pool_id":"","chain_status":"","rpc":"pool.example.com","p2p":"configured-peer","account":"",)"
              R"("miner_num":0,"head_block_num":0,"chain_id":"","createdAt":"0001-01-01T00:00:00Z",)"
              R"("updatedAt":"0001-01-01T00:00:00Z","bill_count":0,"order_count":0,"space":0,"matched":0,)"
              R"("unmatched":0,"order_info":{"OrderStateCancel":0,"OrderStateDeliver":0,"OrderStateEnd":0,)"
              R"("OrderStatePreCancel":0,"OrderStatePreCont":0,"OrderStatePreEnd":0,"OrderStateWaiting":0,)"
              R"("WeekOrderNum":0,"WeekOrderOverNum":0},"challengeInfo":{"ChallengeRespFailedNum":0,)"
              R"("ChallengeRespNum":0,"ChallengeRespSuccessNum":0,"challengeState":{"ArbitrationFailed":0,)"
              R"("ArbitrationSuccess":0,"ChallengeAnswerNum":0,"ChallengeArbitrationMinerPayNum":0,)"
              R"("ChallengeArbitrationUserPayNum":0,"ChallengeCancelNum":0,"ChallengeConsistentNum":0,)"
              R"("ChallengePrepareNum":0,"ChallengeRequestNum":0,"ChallengeTimeoutNum":0},)"
              R"("lastChange":{"last_time":"","order_id":0}},"miner_info":{"active":0,"approaching_expiration":[],)"
              R"("inactive":0,"matched":0,"profit":[],"score":[],"total_space":0,"unmatched":0},)"
              R"("profit":{"billDividendTotal":0,"deliveryDividendTotal":0,"dividendTotal":0,)"
              R"("incomeDividendTotal":0,"order_rank":null}}})");
}

TEST_P(PoolDashboardRoute, TheFiguresFollowTheTables) {
    models::MPDetail detail;
    detail.version = "1.0";
    detail.eigenvalues = "jox486abc";
    detail.miner_pool_id = "206401";
    detail.chain_status = "active";
    add(detail);
    models::MPAsset asset;
    // Matches the miner_pool_id above; the account in the answer is taken from this row.
    asset.mp_asset_id = "206401";
    asset.account = kPoolAccount;
    add(asset);
    models::ChainInfo chain;
    chain.head_block_num = 4242;
    chain.chain_id = "chain-xyz";
    add(chain);

    // The ids are kept for the shares, payouts and expected lists below. Four miners count, three
    // active and one inactive, with 100 + 200 + 50 + 0 = 350 of space; the deleted one would have
    // added 1000.
    const int64_t a = add_miner("minera", "100", "active", "");
    const int64_t b = add_miner("minerb", "200", "inactive", "http://b.example:80");
    const int64_t c = add_miner("minerc", "50", "active", "http://c.example:80");
    const int64_t d = add_miner("minerd", "0", "active", "http://d.example:80");
    const int64_t gone = add_miner("gone", "1000", "active", "", 1);

    add_share(a, "10", "900", "5368709120", true);  // 5 GiB locked
    add_share(b, "12", "901", "999", false);        // not locked: no score
    add_share(gone, "12", "902", "777", true);      // a deleted miner takes no part
    // The profit list is sorted by sum: minerb 4.5 + 4.5 = 9, minerd 7, minera 3. A sum of 0 keeps
    // minerc out.
    add_payout(a, "3");
    add_payout(b, "4.5");
    add_payout(b, "4.5");
    add_payout(c, "0");
    add_payout(d, "7");

    add_bill("15", 2, "0", "0", 100, "0");  // expires later than bill 11, read first without ordering
    // Bills 11, 12 and 14 are counted. Matched is 10 + 0 + 5 = 15, and unmatched takes only the
    // bills in state 0, 30 + 20 = 50, so the pool's space is 65.
    add_bill("11", 0, "10", "30", 10, "1.5");
    add_bill("12", 0, "0", "20", 200, "0.25");
    add_bill("13", 1, "0", "40", -5, "0");   // withdrawn, sold nothing: not counted
    add_bill("14", 1, "5", "7", -5, "0");    // withdrawn, sold some: counted
    add_share(c, "11", "501", "10", false);  // the bill's first share names its miner
    add_share(a, "11", "502", "10", false);

    // Four orders are in delivery, one has ended and one waits. Only 505 and 506 are younger than
    // a week, and of these only 505 is over.
    add_order("501", 1, 30);
    add_order("502", 1, 30);
    add_order("503", 1, 30);
    add_order("504", 1, 30);
    add_order("505", 4, 1);
    add_order("506", 0, 2);
    // The order income is 2 + 0 + 1.25 + 1.25 + 100 = 104.5, and the one OrderDividend row gives
    // 5.
    add_income(501, "2", "OrderIncome");
    add_income(502, "5", "OrderDividend");
    add_income(503, "0", "OrderIncome");
    add_income(504, "1.25", "OrderIncome");
    add_income(504, "1.25", "OrderIncome");
    // Counts towards the total, but the order has ended and is missing from the ranking despite
    // its amount.
    add_income(505, "100", "OrderIncome");
    // A bill incentive enters none of the profit figures.
    add_income(0, "3", "BillIncentive");

    add_answer("success", 70, 5 * 3600);
    // Orders 77 and 78 were answered at the same moment, and the expected last change is 77. The
    // older success for 70 must not win.
    add_answer("success", 77, 3600);
    add_answer("success", 78, 3600);
    add_answer("failed", 79, 7200);
    add_answer("pending", 80, 9000);
    // The repeated row for order 1 counts once, so three failed rows give ArbitrationFailed 2.
    add_arbitration("failed", 1, "h");
    add_arbitration("failed", 1, "h");
    add_arbitration("failed", 2, "h");
    add_arbitration("success", 3, "x");

    auto answer = call("GET", "/api/v1/minerPool/miner_pool_info");
    // Stops here on a failure and prints the body, since the comparisons below would only add
    // noise.
    ASSERT_EQ(answer.status, 200) << answer.body;
    // The outer keys keep a fixed order of their own, which the object comparison further down
    // does not check.
    EXPECT_EQ(answer.result_keys(),
              (std::vector<std::string>{"id",         "version",   "eigenvalues", "miner_pool_id", "chain_status",
                                        "rpc",        "p2p",       "account",     "miner_num",     "head_block_num",
                                        "chain_id",   "createdAt", "updatedAt",   "bill_count",    "order_count",
                                        "space",      "matched",   "unmatched",   "order_info",    "challengeInfo",
                                        "miner_info", "profit"}));
    // Score and profit entries share these fields and differ only in the last key, so the caller
    // passes its name and figure.
    auto miner = [](int64_t id, const std::string& name, const std::string& address, const char* key,
                    SortedJson figure) {
        return SortedJson{{"id", id},
                          {"quv_account", name},
                          {"address", address},
                          {"bucket", "bucket-" + name},
                          {"peer_id", "peer-" + name},
                          {"miner_type", "pin"},
                          {key, figure}};
    };
    // The miners' unmatched space is 350 - 15 = 335. The dividend total is 104.5 + 5 + 1.75 =
    // 111.25, where 1.75 is the bill dividends 1.5 + 0.25. Order 503 earned 0 and is not ranked.
    const SortedJson expected = {
        {"id", 0},
        {"version", "1.0"},
        {"eigenvalues", "jox486abc"},
        {"miner_pool_id", "206401"},
        {"chain_status", "active"},
        {"rpc", "pool.example.com"},
        {"p2p", "configured-peer"},
        {"account", kPoolAccount},
        {"miner_num", 4},
        {"head_block_num", 4242},
        {"chain_id", "chain-xyz"},
        {"createdAt", "0001-01-01T00:00:00Z"},
        {"updatedAt", "0001-01-01T00:00:00Z"},
        {"bill_count", 3},
        {"order_count", 6},
        {"space", 65},
        {"matched", 15},
        {"unmatched", 50},
        {"order_info",
         {{"OrderStateWaiting", 1},
          {"OrderStateDeliver", 4},
          {"OrderStatePreEnd", 0},
          {"OrderStatePreCont", 0},
          {"OrderStateEnd", 1},
          {"OrderStateCancel", 0},
          {"OrderStatePreCancel", 0},
          {"WeekOrderNum", 2},
          {"WeekOrderOverNum", 1}}},
        {"challengeInfo",
         {{"ChallengeRespSuccessNum", 3},
          {"ChallengeRespFailedNum", 1},
          {"ChallengeRespNum", 5},
          {"lastChange", {{"last_time", utc(now() - 3600)}, {"order_id", 77}}},
          {"challengeState",
           {{"ChallengeTimeoutNum", 0},
            {"ChallengePrepareNum", 1},
            {"ChallengeConsistentNum", 4},
            {"ChallengeCancelNum", 0},
            {"ChallengeRequestNum", 0},
            {"ChallengeAnswerNum", 3},
            {"ArbitrationSuccess", 1},
            {"ArbitrationFailed", 2},
            {"ChallengeArbitrationMinerPayNum", 0},
            {"ChallengeArbitrationUserPayNum", 0}}}}},
        {"miner_info",
         {{"total_space", 350},
          {"matched", 15},
          {"unmatched", 335},
          {"active", 3},
          {"inactive", 1},
          {"score", SortedJson::array({miner(a, "minera", "http://10.0.0.5:9000", "space", 5368709120)})},
          {"profit", SortedJson::array({miner(b, "minerb", "http://b.example:80", "profit", 9.0),
                                        miner(d, "minerd", "http://d.example:80", "profit", 7.0),
                                        miner(a, "minera", "http://10.0.0.5:9000", "profit", 3.0)})},
          {"approaching_expiration", SortedJson::array({{{"bill_id", "11"},
                                                         {"expire_on", utc(now() + 10 * kDay)},
                                                         {"id", c},
                                                         {"order_id", "501"},
                                                         {"quv_account", "minerc"},
                                                         {"address", "http://c.example:80"}}})}}},
        {"profit",
         {{"incomeDividendTotal", 104.5},
          {"deliveryDividendTotal", 5.0},
          {"billDividendTotal", 1.75},
          {"dividendTotal", 111.25},
          {"order_rank", SortedJson::array({{{"order_id", "502"}, {"profit", 5.0}},
                                            {{"order_id", "504"}, {"profit", 2.5}},
                                            {{"order_id", "501"}, {"profit", 2.0}}})}}},
    };
    // On a mismatch the whole answer is printed, indented, because the figures depend on one
    // another.
    EXPECT_EQ(answer.result(), expected) << answer.result().dump(2);
    // Inner objects come with their keys sorted.
    EXPECT_NE(answer.body.find(R"("miner_info":{"active":3,"approaching_expiration":)"), std::string::npos);
}

TEST_P(PoolDashboardRoute, OnlyBillsFarFromExpiryLeaveTheListEmpty) {
    // This bill expires too far ahead to be listed, and the next one expired yesterday; the list
    // must be an empty array and not null.
    add_bill("20", 0, "0", "10", 200, "0");
    add_bill("21", 0, "0", "10", -1, "0");
    auto result = call("GET", "/api/v1/minerPool/miner_pool_info").result();
    EXPECT_EQ(result["miner_info"]["approaching_expiration"], SortedJson::array());
}

// Texts are summed as numbers, exactly, and only the sums are cut to whole numbers: "2.7" + "2.6" is 5.
TEST_P(PoolDashboardRoute, AmountsAreSummedExactlyBeforeTheSumIsCut) {
    // The two miners hold 2.7 + 2.6 = 5.3, shown as 5; cutting each text first would give 4.
    const int64_t a = add_miner("minera", "2.7", "active", "");
    add_miner("minerb", "2.6", "active", "");
    add_bill("30", 0, "2.7", "0.6", 300, "0.1");
    // A withdrawn bill that sold something: its 2.6 joins the matched sum, but its 9.9 stays out
    // of the unmatched one.
    add_bill("31", 1, "2.6", "9.9", 300, "0.1");
    add_bill("32", 0, "0.4", "0.5", 300, "0.1");
    // Two locked shares of 1.5 score 3 together, where cutting each one first would give 2.
    add_share(a, "30", "700", "1.5", true);
    add_share(a, "30", "701", "1.5", true);
    // Adding 0.1 three times in doubles gives slightly more than 0.3, so the expected 0.3 holds
    // only if the sum is made in decimals.
    for (int i = 0; i < 3; ++i) {
        add_payout(a, "0.1");
        add_income(0, "0.1", "OrderIncome");
    }
    const SortedJson result = call("GET", "/api/v1/minerPool/miner_pool_info").result();
    const struct {
        const char* figure;
        SortedJson expected;
    } cases[] = {
        {"/matched", 5},    // 2.7 + 2.6 + 0.4 = 5.7
        {"/unmatched", 1},  // active bills: 0.6 + 0.5 = 1.1
        {"/space", 6},
        {"/miner_info/total_space", 5},  // 2.7 + 2.6 = 5.3
        {"/miner_info/matched", 5},
        {"/miner_info/unmatched", 0},
        {"/miner_info/score/0/space", 3},      // 1.5 + 1.5
        {"/miner_info/profit/0/profit", 0.3},  // exactly 0.3, then a double
        {"/profit/incomeDividendTotal", 0.3},
        {"/profit/billDividendTotal", 0.3},
    };
    for (const auto& c : cases) {
        // The figure is a JSON pointer, in which /0 picks the first entry of a list.
        const SortedJson::json_pointer at(c.figure);
        // Checked first because at() throws on a missing path, which would end the test without
        // naming the figure.
        ASSERT_TRUE(result.contains(at)) << c.figure << " in " << result.dump();
        EXPECT_EQ(result.at(at), c.expected) << c.figure;
    }
}

TEST_P(PoolDashboardRoute, UnreadableSettingsRefuseTheRequest) {
    // Removes the settings file that rpc and p2p are read from, so the request is refused instead
    // of answered with blanks.
    std::filesystem::remove(config_path());
    expect_envelope(call("GET", "/api/v1/minerPool/miner_pool_info"), 400, "Failed to get publish address");
}

// Runs the dashboard tests once on each engine, since the sums and rankings must not depend on the
// database behind them.
INSTANTIATE_TEST_SUITE_P(Engines, PoolDashboardRoute, ::testing::ValuesIn(jox::testing::kEngines),
                         jox::testing::engine_label);

}  // namespace
}  // namespace jox::api::pool::testing
