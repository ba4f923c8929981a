// The profit pipeline on every engine: contribution ratios, the order sync against the stand-in
// indexer, payouts, and concurrent passes over one order.
#include "profit/pipeline.hpp"

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "chain/node_error.hpp"
#include "db/engine_fixture.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "doubles/indexer/indexer_double.hpp"
#include "frame/json.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"
#include "models/setup.hpp"
#include "profit/income_service.hpp"
#include "profit/store.hpp"
#include "profit/store_setup.hpp"

namespace jox::testing {
namespace {

using namespace jox::profit;
using std::chrono::milliseconds;

Decimal dec(const std::string& text) { return Decimal::parse(text).value(); }

// Builds one record as the indexer would return it. The order id is text and acc_type is 2 because
// the sync's query filters on exactly those values; a record with another acc_type would not be
// found. The one time given fills all three time fields, and create_time decides the page a record
// lands on, since the query asks for the newest first.
SortedJson asset(int64_t order, const std::string& id, const std::string& amount, const std::string& kind,
                 const std::string& time) {
    return {{"order_id", std::to_string(order)},
            {"id", id},
            {"change_amount", amount},
            {"rec_type", kind},
            {"create_time", time},
            {"acc_type", 2},
            {"change_symbol", "QUV"},
            {"createdAt", time},
            {"updatedAt", time}};
}

// The body stays readable JSON whatever the status, so these replies test the handling of the
// status and not of a broken body.
test::HttpReply status_reply(int status) { return test::HttpReply{status, "application/json", "{\"errors\":[]}", {}}; }

// Runs the pipeline against a migrated database, an indexer double and in-memory queues. Locked
// space rows become ratios, the sync turns indexer records into incomes and queues the order id,
// and the payout step multiplies the income total by ratio and rate, then queues each miner's new
// earnings. Tests may enter at any stage by writing the rows of the stage before it with the
// helpers below.
class ProfitPipelineTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked here before db() is used.
        if (IsSkipped() || HasFatalFailure()) return;
        auto steps = models::pool_and_chain_steps();
        for (auto& step : profit_migration_steps()) steps.push_back(std::move(step));
        ASSERT_TRUE(db::migrate_all(db(), steps).ok());
        services.database = &db();
        services.chain_account = [] { return std::make_shared<const chain::AccountInfo>(); };
        services.clock = [] { return std::chrono::system_clock::now(); };
        // Returns a copy made under the lock, so a pass works on one consistent config even if
        // set_rate runs in between. Passes read it through this callback, which lets a test change
        // the rate between two passes without rebuilding the services.
        services.read_config = [this]() -> Result<proto::ZConfig> {
            std::lock_guard lock(config_mutex);
            return config;
        };
        services.queues = &queues;
        set_rate(0.5f);
        // The pause callback records the requested wait and returns at once, so retry tests take
        // no real time and can check both the number and the length of the pauses. It takes the
        // lock because several threads share this link in the concurrency test.
        link = IndexerLink{indexer.url(), outbound_graphql_post(), [this](milliseconds pause) {
                               std::lock_guard lock(config_mutex);
                               pauses.push_back(pause);
                           }};
    }

    // Going through mutable_chainconfig creates the section if it is absent, so a rate of 0 set
    // here is still a configured rate. That differs from a config without the section, which the
    // payout step refuses.
    void set_rate(float rate) {
        std::lock_guard lock(config_mutex);
        config.mutable_chainconfig()->set_proceedrate(rate);
    }

    // Space and bill are stored as text, so tests can put in values that do not parse and see the
    // ratio step refuse them.
    void lock_space(int64_t order, int64_t miner, const std::string& space, bool locked = true,
                    const std::string& bill = "5") {
        models::MinerSpaceDistribute row;
        row.miner_id = miner;
        row.order_id = std::to_string(order);
        row.bill_id = bill;
        row.space = space;
        row.lock = locked;
        ASSERT_TRUE(db::create(db(), row).ok());
    }

    void selling_order(int64_t order, int64_t state = 1) {
        models::FindSellingOrder row;
        row.order_id = std::to_string(order);
        row.state = state;
        ASSERT_TRUE(db::create(db(), row).ok());
    }

    // Writes the ratio directly, past the splitting step, so a test can use sums that splitting
    // would not give, such as 0.9999 or 1.0002. The sync also needs such a row, because it takes
    // the bill id of its incomes from it.
    void ratio(int64_t order, int64_t miner, const std::string& value, int64_t bill = 5) {
        OrderContributionRatio row;
        row.order_id = order;
        row.bill_id = bill;
        row.user_id = miner;
        row.ratio = dec(value);
        ASSERT_TRUE(new_order_contribution_ratio_store(db())->create_order_contribution_ratio(row).ok());
    }

    void income(int64_t order, const std::string& record, const std::string& quantity) {
        Income row;
        row.order_id = order;
        row.bill_id = 5;
        row.asset_record_id = record;
        row.block_time = "2023-03-01T08:00:00Z";
        row.quantity = dec(quantity);
        row.quantity_type = "QUV";
        row.i_type = "OrderIncome";
        ASSERT_TRUE(new_incomes_store(db())->create_income(row).ok());
    }

    // Sorted by miner, so the comparison does not depend on the order in which an engine returns
    // rows. Each entry reads miner=ratio, for example "7=0.3".
    std::vector<std::string> ratios_of(int64_t order) {
        OrderContributionRatio filter;
        filter.order_id = order;
        auto rows = new_order_contribution_ratio_store(db())->list_order_contribution_ratio(filter).value();
        std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.user_id < b.user_id; });
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(fmt::format("{}={}", r.user_id, r.ratio.to_string()));
        return out;
    }

    // Filters on the order, so an award payout stored without an order id does not show up here.
    // The text form compares decimals exactly, with no rounding tolerance.
    std::vector<std::string> payouts_of(int64_t order) {
        Payout filter;
        filter.order_id = order;
        auto page = new_payouts_store(db())->list_payout(filter, {}, {}, -1, -1).value();
        std::sort(page.rows.begin(), page.rows.end(), [](auto& a, auto& b) { return a.user_id < b.user_id; });
        std::vector<std::string> out;
        for (const auto& p : page.rows) out.push_back(fmt::format("{}={}", p.user_id, p.quantity.to_string()));
        return out;
    }

    std::vector<Income> incomes_of(int64_t order) {
        Income filter;
        filter.order_id = order;
        return new_incomes_store(db())->list_income(filter, {}, {}, -1, -1).value().rows;
    }

    // Goes through the same entry point as the workers, including the in-flight check, whereas
    // tests that need their own claim function build an IncomeService directly.
    Status sync(int64_t order) { return sync_order_assets_record(services, order, link); }

    // Guards config and pauses, the two fixture members that callbacks touch from worker threads.
    // Tests read pauses without it, which is fine only once the passes have returned.
    std::mutex config_mutex;
    proto::ZConfig config;
    std::vector<milliseconds> pauses;
    frame::WorkQueues queues;
    service::Services services;
    test::IndexerDouble indexer;
    IndexerLink link;
};

// ---- contribution ratios -------------------------------------------------------------------------------

TEST_P(ProfitPipelineTest, RatiosFromLockedSpaceOnce) {
    // The locked total is 100, so the shares are 30/100 and 70/100. Were the unlocked 500 counted,
    // miner 7 would get 0.05.
    lock_space(1, 7, "30");
    lock_space(1, 9, "70");
    lock_space(1, 11, "500", false);  // not locked: not part of the order's space
    ASSERT_TRUE(insert_order_ratios(services, 1).ok());
    EXPECT_EQ(ratios_of(1), (std::vector<std::string>{"7=0.3", "9=0.7"}));
    lock_space(1, 12, "100");  // later rows change nothing: ratios are never recomputed
    ASSERT_TRUE(insert_order_ratios(services, 1).ok());
    EXPECT_EQ(ratios_of(1), (std::vector<std::string>{"7=0.3", "9=0.7"}));

    // Ratios have four decimals. 1/6 cut down to 0.1666 gives 0.9996 for six miners, so four units
    // of 0.0001 are left and go to miners 1 to 4. With three miners 0.9999 leaves one unit, which
    // goes to miner 1.
    for (int64_t miner = 1; miner <= 6; ++miner) lock_space(2, miner, "100");
    ASSERT_TRUE(insert_order_ratios(services, 2).ok());
    EXPECT_EQ(ratios_of(2),
              (std::vector<std::string>{"1=0.1667", "2=0.1667", "3=0.1667", "4=0.1667", "5=0.1666", "6=0.1666"}));
    for (int64_t miner = 1; miner <= 3; ++miner) lock_space(3, miner, "1");
    ASSERT_TRUE(insert_order_ratios(services, 3).ok());
    EXPECT_EQ(ratios_of(3), (std::vector<std::string>{"1=0.3334", "2=0.3333", "3=0.3333"}));
    // The bill id comes from the space rows, where it is the text "5", and is stored as a number.
    OrderContributionRatio filter;
    filter.order_id = 1;
    EXPECT_EQ(new_order_contribution_ratio_store(db())->get_order_contribution_ratio(filter)->bill_id, 5);
}

TEST_P(ProfitPipelineTest, RatioErrorsWriteNothing) {
    // Four refusals: no space rows at all, a total of zero that cannot be divided, a bill id that
    // is not a number and a space that is not a number. The closing loop shows that none of them
    // leaves a ratio behind, which matters because existing ratios are never recomputed.
    auto none = insert_order_ratios(services, 12);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.message(), "there is no minerSpaceDistributes with order_id: 12 ");
    lock_space(13, 1, "0");
    lock_space(13, 2, "0");
    EXPECT_FALSE(insert_order_ratios(services, 13).ok());
    lock_space(14, 1, "10", true, "not-a-number");
    EXPECT_FALSE(insert_order_ratios(services, 14).ok());
    lock_space(15, 1, "ten");
    EXPECT_FALSE(insert_order_ratios(services, 15).ok());
    for (int64_t order : {12, 13, 14, 15}) EXPECT_TRUE(ratios_of(order).empty()) << order;
}

// ---- order sync ----------------------------------------------------------------------------------------

TEST_P(ProfitPipelineTest, SyncBooksEachRecordOnceAndHandsOffFirst) {
    ratio(12, 1, "1");
    // The selling row lets the pass go on even if the claim yields no transaction, as the claim
    // cases further down show. Tests about the indexer add it so that the claim does not decide
    // their outcome.
    selling_order(12);
    std::vector<SortedJson> records;
    for (int i = 0; i < 10; ++i)
        records.push_back(asset(12, fmt::format("r{:02}", i), "1.5", i == 3 ? "6" : (i % 2 ? "5" : "4"),
                                fmt::format("2023-03-01T08:{:02}:00Z", i)));
    // The oldest record of the order. With the newest first, r09 to r00 fill the first page and
    // r10 is alone on the second. Record r03, of kind 6, is not booked but still counts towards
    // the full page; counting only the nine booked ones would end the pass before r10.
    records.push_back(asset(12, "r10", "2", "4", "2023-03-01T07:00:00Z"));
    records.push_back(asset(12, "zero", "0.0000", "4", "2023-03-01T07:00:00Z"));  // filtered by the indexer
    records.push_back(asset(99, "other", "7", "4", "2023-03-01T07:00:00Z"));
    indexer.set_order_assets(records);

    ASSERT_TRUE(sync(12).ok());
    EXPECT_EQ(incomes_of(12).size(), 10u);  // 11 records of the order, one of kind 6
    auto queries = indexer.queries();
    ASSERT_EQ(queries.size(), 2u);  // a page of 10 asks for the next; a page of 1 ends
    EXPECT_EQ(queries[0].content_type, "application/graphql");
    EXPECT_NE(queries[1].text.find("skip: 10"), std::string::npos);
    // The order id is handed to the payout queue by the sync itself. Taking it out here also
    // leaves the queue empty for the next pass.
    EXPECT_EQ(queues.order_ids_to_update_miner_profits.try_pop(), std::optional<int64_t>(12));

    // The new record is the newest, so it pushes all known ones one place down. The second pass
    // reads those again and must add only r11, which takes the count from 10 to 11.
    indexer.add_order_asset(asset(12, "r11", "3", "5", "2023-03-02T07:00:00Z"));
    ASSERT_TRUE(sync(12).ok());
    auto booked = incomes_of(12);
    ASSERT_EQ(booked.size(), 11u);
    EXPECT_EQ(booked.front().asset_record_id, "r11");
    EXPECT_EQ(booked.front().i_type, "OrderDividend");
    EXPECT_EQ(booked.front().bill_id, 5);
    EXPECT_TRUE(pauses.empty());
}

// A claim sends a transaction, so the bill id is looked up first: with no ratio row the incomes
// could not be booked, and the pass ends with the counter still at 0.
TEST_P(ProfitPipelineTest, SyncWithoutRatioStopsBeforeAnyClaim) {
    int claims = 0;
    SyncLinks links{[&](uint64_t) -> Result<std::string> { return ++claims, std::string("tx"); }, "pool",
                    OrderAssetSource(indexer.url(), outbound_graphql_post(), link.sleep),
                    &queues.order_ids_to_update_miner_profits, link.sleep};
    auto done = IncomeService(db(), std::move(links)).sync_order_assets_record(12);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.message(), "orderId: 12 has no associated billId in ratio table");
    EXPECT_EQ(claims, 0);
}

// An ordinary error is tried up to three times, with a pause after each failure including the
// last, hence 3 pauses for 3 attempts. Node faults and an empty transaction name end the attempts
// at once. When no claim succeeds, a selling row for the order still lets the pass continue, and
// without one it fails.
TEST_P(ProfitPipelineTest, ClaimAttemptsDecideWhetherThePassGoesOn) {
    ratio(12, 1, "1");
    struct Case {
        std::vector<Result<std::string>> claims;
        bool selling_row;
        int64_t state;
        bool goes_on;
        int attempts;
        size_t pauses;
    } cases[] = {
        {{std::string("tx1")}, false, 0, true, 1, 0},
        {{make_error("busy"), make_error("busy"), std::string("tx2")}, false, 0, true, 3, 2},
        {{make_error("busy"), make_error("busy"), make_error("busy")}, false, 0, false, 3, 3},
        {{make_error("busy"), make_error("busy"), make_error("busy")}, true, 1, true, 3, 3},
        {{chain::node_fault_error("500 Internal Service Error", chain::NodeFault::assertion)}, false, 0, false, 1, 0},
        // A claim that went out unanswered is never claimed again with a new transaction.
        {{chain::node_fault_error("no answer for transaction ab12", chain::NodeFault::answer_lost)},
         false,
         0,
         false,
         1,
         0},
        {{std::string("")}, false, 0, false, 1, 0},  // a claim that names no transaction
        {{std::string("")}, true, 4, true, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.attempts << " attempts, row " << c.selling_row);
        // The cases share one database and order 12, so a selling row left by an earlier case
        // would let a later one continue when it should fail.
        ASSERT_TRUE(db().exec("DELETE FROM " + db().dialect().quote("quv_selling_orders")).ok());
        if (c.selling_row) selling_order(12, c.state);
        pauses.clear();
        int attempt = 0;
        // at() throws when the service claims more often than the case has answers, so a surplus
        // attempt shows up instead of reading past the list.
        SyncLinks links{[&](uint64_t) { return c.claims.at(attempt++); }, "pool",
                        OrderAssetSource(indexer.url(), outbound_graphql_post(), link.sleep),
                        &queues.order_ids_to_update_miner_profits, link.sleep};
        auto done = IncomeService(db(), std::move(links)).sync_order_assets_record(12);
        EXPECT_EQ(done.ok(), c.goes_on) << (done ? "" : done.message());
        EXPECT_EQ(attempt, c.attempts);
        EXPECT_EQ(pauses.size(), c.pauses);
        // The order is queued for payouts exactly when the pass went on. Popping it here also
        // keeps it from being counted in the next case.
        EXPECT_EQ(queues.order_ids_to_update_miner_profits.try_pop().has_value(), c.goes_on);
    }
}

TEST_P(ProfitPipelineTest, FailingIndexerRetriesThenGivesAnEmptyPage) {
    ratio(12, 1, "1");
    selling_order(12);
    indexer.set_order_assets({asset(12, "a", "1", "4", "2023-03-01T08:00:00Z")});
    // One request and three repeats use up all four replies, with a pause of 5 seconds before each
    // repeat. The page then counts as empty, so the pass succeeds with nothing booked and the
    // record stays available for a later pass.
    indexer.queue_replies({status_reply(500), status_reply(500), status_reply(500), status_reply(500)});
    ASSERT_TRUE(sync(12).ok());
    EXPECT_EQ(pauses, std::vector<milliseconds>(3, milliseconds(5000)));
    EXPECT_TRUE(incomes_of(12).empty());

    pauses.clear();  // 400 then 200: asked again once
    indexer.queue_replies({status_reply(400)});
    ASSERT_TRUE(sync(12).ok());
    EXPECT_EQ(pauses.size(), 1u);
    EXPECT_EQ(incomes_of(12).size(), 1u);

    pauses.clear();  // 503 is not asked again
    // The pass still succeeds: a page that cannot be had ends the reading and is not an error of
    // the sync. The income booked before is untouched.
    indexer.queue_replies({status_reply(503)});
    ASSERT_TRUE(sync(12).ok());
    EXPECT_TRUE(pauses.empty());
}

TEST_P(ProfitPipelineTest, BadRecordFailsThePassAndStoresNothing) {
    ratio(12, 1, "1");
    selling_order(12);
    std::vector<SortedJson> records;
    // The minutes run down from 59, so index order equals the indexer's newest-first order and the
    // last record, r14, falls on the second page.
    for (int i = 0; i < 15; ++i)
        records.push_back(
            asset(12, fmt::format("r{:02}", i), "1", "4", fmt::format("2023-03-01T08:{:02}:00Z", 59 - i)));
    records.back()["change_amount"] = "1.2.3";  // on the second page
    indexer.set_order_assets(records);
    EXPECT_FALSE(sync(12).ok());
    // The first page held ten good records, yet none is stored. An unreadable record fails the
    // whole pass, unlike an unavailable page, which keeps what was read before it.
    EXPECT_TRUE(incomes_of(12).empty());
}

TEST_P(ProfitPipelineTest, PassStoppedHalfWayCompletesNextTime) {
    ratio(12, 1, "1");
    selling_order(12);
    std::vector<SortedJson> records;
    for (int i = 0; i < 25; ++i)
        records.push_back(asset(12, fmt::format("r{:02}", i), "1", "4", fmt::format("2023-03-01T08:{:02}:00Z", i)));
    indexer.set_order_assets(records);
    // An empty entry lets the double answer from its records, so the first two pages are served
    // normally. The four errors cover the third page's request and its three repeats.
    std::vector<std::optional<test::HttpReply>> replies{std::nullopt, std::nullopt};
    for (int i = 0; i < 4; ++i) replies.push_back(status_reply(500));  // the third page fails
    indexer.queue_replies(replies);
    ASSERT_TRUE(sync(12).ok());
    // Pages one and two hold r24 to r05, so the five oldest records are missing. The next pass
    // meets 20 known records before it reaches them, so it may not stop at the first one already
    // booked. A third pass then adds nothing.
    EXPECT_EQ(incomes_of(12).size(), 20u);
    ASSERT_TRUE(sync(12).ok());
    EXPECT_EQ(incomes_of(12).size(), 25u);
    ASSERT_TRUE(sync(12).ok());
    EXPECT_EQ(incomes_of(12).size(), 25u);
}

TEST_P(ProfitPipelineTest, RunningOrderDropsASecondRequest) {
    ratio(12, 1, "1");
    selling_order(12);
    // Holds the order as a running pass would, and stays in scope to the end of the test. The
    // second request reports success but does no work: it sends no query and queues no payout,
    // since the running pass will do both.
    auto held = services.orders_in_flight->try_claim(12);
    ASSERT_TRUE(held.has_value());
    ASSERT_TRUE(sync(12).ok());
    EXPECT_TRUE(indexer.queries().empty());
    EXPECT_FALSE(queues.order_ids_to_update_miner_profits.try_pop().has_value());
}

// ---- payouts -------------------------------------------------------------------------------------------

TEST_P(ProfitPipelineTest, PayoutsFollowIncomeRatioAndRate) {
    // Each payout is income total times ratio times rate: (4 + 6) * 0.3 * 0.5 = 1.5. The rate is a
    // float, and its nearest double shows in the results: 0.9f reads as 0.8999999761581421, so an
    // income of 10 pays 8.999999761581421. Ratios that sum to 0.9999 are accepted, and an order
    // without income gets payouts of 0, not missing rows.
    struct Case {
        float rate;
        std::vector<std::string> ratios;
        std::vector<std::string> incomes;
        std::vector<std::string> expected;
    } cases[] = {
        {0.5f, {"0.3", "0.7"}, {"4", "6"}, {"1=1.5", "2=3.5"}},
        {0.9f, {"1"}, {"10"}, {"1=8.999999761581421"}},
        {0.8f, {"1"}, {"1"}, {"1=0.800000011920929"}},
        {0.5f, {"0.3333", "0.3333", "0.3333"}, {"3"}, {"1=0.49995", "2=0.49995", "3=0.49995"}},
        {0.5f, {"0.5", "0.5"}, {}, {"1=0", "2=0"}},
        {0.0f, {"0.3", "0.7"}, {"4", "6"}, {"1=0", "2=0"}},  // a commission of 1
    };
    int64_t order = 100;
    for (const auto& c : cases) {
        // A fresh order id for each case keeps earlier ratios and incomes out of its sums.
        ++order;
        set_rate(c.rate);
        for (size_t i = 0; i < c.ratios.size(); ++i) ratio(order, static_cast<int64_t>(i + 1), c.ratios[i]);
        for (size_t i = 0; i < c.incomes.size(); ++i) income(order, "i" + std::to_string(i), c.incomes[i]);
        auto done = update_miner_profits_by_order_id(services, order);
        ASSERT_TRUE(done.ok()) << done.message();
        EXPECT_EQ(payouts_of(order), c.expected) << order;
    }
}

// A rate brought down to 0 (update_proceed_rate with a commission of 1) sets the payouts already made
// to 0 on the next pass, instead of leaving them as they were.
TEST_P(ProfitPipelineTest, RateOfZeroSetsEarlierPayoutsToZero) {
    ratio(7, 1, "0.3");
    ratio(7, 2, "0.7");
    income(7, "a", "10");
    ASSERT_TRUE(update_miner_profits_by_order_id(services, 7).ok());
    EXPECT_EQ(payouts_of(7), (std::vector<std::string>{"1=1.5", "2=3.5"}));
    // Zero is a valid rate here because the config section exists. The pass must write the zeros
    // over 1.5 and 3.5, so it may not skip rows whose new amount is 0.
    set_rate(0.0f);
    auto done = update_miner_profits_by_order_id(services, 7);
    ASSERT_TRUE(done.ok()) << done.message();
    EXPECT_EQ(payouts_of(7), (std::vector<std::string>{"1=0", "2=0"}));
}

TEST_P(ProfitPipelineTest, LaterPassUpdatesTheSameRows) {
    ratio(7, 1, "0.3");
    ratio(7, 2, "0.7");
    income(7, "a", "10");
    ASSERT_TRUE(update_miner_profits_by_order_id(services, 7).ok());
    // The total is now 20, and payouts are computed anew from it: 20 * 0.3 * 0.5 = 3. Adding the
    // new result to the old one would give 4.5 and pay the first income twice.
    income(7, "b", "10");
    ASSERT_TRUE(update_miner_profits_by_order_id(services, 7).ok());
    EXPECT_EQ(payouts_of(7), (std::vector<std::string>{"1=3", "2=7"}));
    Payout filter;
    filter.order_id = 7;
    auto rows = new_payouts_store(db())->list_payout(filter, {}, {}, -1, -1).value().rows;
    // Still one row for each miner, so the second pass updated the rows of the first instead of
    // inserting new ones.
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& p : rows) {
        EXPECT_EQ(p.quantity_type, "QUV");
        EXPECT_EQ(p.bill_id, 5);
        EXPECT_NE(p.ratio_id, 0);
    }
}

TEST_P(ProfitPipelineTest, AwardCountsInTheAnnouncedEarnings) {
    // An award is a payout row that belongs to no order. It must count in the miner's accumulated
    // earnings but stay out of the order's own payouts.
    Payout award;
    award.ratio_id = 1;
    award.user_id = 1;
    award.ratio = Decimal(1);
    award.quantity = Decimal(50);
    award.quantity_type = "QUV";
    award.award_type = "register";
    ASSERT_TRUE(new_payouts_store(db())->insert_payout(award).ok());
    ratio(7, 1, "0.3");
    ratio(7, 2, "0.7");
    income(7, "a", "10");
    ASSERT_TRUE(update_miner_profits_by_order_id(services, 7).ok());
    std::map<int64_t, std::string> announced;
    // Empties the queue, keeping the last announcement for each miner. Miner 1 has 50 from the
    // award and 1.5 from the order, together 51.5; miner 2 has only 3.5.
    while (auto p = queues.miner_ids_profit_updated.try_pop())
        announced[p->miner_id] = p->accumulative_profit.to_string();
    EXPECT_EQ(announced, (std::map<int64_t, std::string>{{1, "51.5"}, {2, "3.5"}}));

    // Pushes until the queue refuses, so the next pass finds no room for its announcements. The
    // payouts must still be written, as they do not depend on anyone reading the queue.
    while (queues.miner_ids_profit_updated.try_push(frame::MinerProfit{})) {}
    income(7, "b", "10");
    ASSERT_TRUE(update_miner_profits_by_order_id(services, 7).ok());  // a full queue drops, never waits
    EXPECT_EQ(payouts_of(7), (std::vector<std::string>{"1=3", "2=7"}));
}

TEST_P(ProfitPipelineTest, PayoutRefusalsChangeNothing) {
    // Six times 0.1667 is 1.0002, which would pay out more than the order earned. The step
    // therefore refuses the order before it writes a single payout.
    for (int64_t miner = 1; miner <= 6; ++miner) ratio(8, miner, "0.1667");
    income(8, "a", "10");
    auto over = update_miner_profits_by_order_id(services, 8);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.message(), "sum ratio > 1, OrderId 8");
    EXPECT_TRUE(payouts_of(8).empty());

    auto none = update_miner_profits_by_order_id(services, 9);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.message(), "no ratio record found, skip this orderId: 9");

    ratio(7, 1, "1");
    income(7, "a", "10");
    ASSERT_TRUE(update_miner_profits_by_order_id(services, 7).ok());
    // The rate must be a number from 0 to 1. NaN needs care, since any ordered comparison with it
    // is false and a plain range test can let it through.
    for (float rate : {std::numeric_limits<float>::quiet_NaN(), 1.5f, -0.2f, std::numeric_limits<float>::infinity()}) {
        set_rate(rate);
        EXPECT_FALSE(update_miner_profits_by_order_id(services, 7).ok()) << rate;
    }
    {
        std::lock_guard lock(config_mutex);
        // Without its section the rate would read as protobuf's default of 0. Taking that for a
        // real rate would wipe the payout, so a missing section is refused, just like a config
        // that cannot be read.
        config.clear_chainconfig();
    }
    EXPECT_FALSE(update_miner_profits_by_order_id(services, 7).ok());
    services.read_config = [] { return Result<proto::ZConfig>(make_error("config.json unreadable")); };
    EXPECT_FALSE(update_miner_profits_by_order_id(services, 7).ok());
    // The 10 * 1 * 0.5 from the one good pass is still there after all the refusals.
    EXPECT_EQ(payouts_of(7), (std::vector<std::string>{"1=5"}));
}

// ---- concurrency ---------------------------------------------------------------------------------------

TEST_P(ProfitPipelineTest, ConcurrentPassesCountMoneyOnce) {
    // Three equal spaces leave one unit of 0.0001 to hand out, and 23 records make pages of 10, 10
    // and 3, so the threads overlap on both the ratio split and the paging.
    for (int64_t miner = 1; miner <= 3; ++miner) lock_space(12, miner, "100");
    selling_order(12);
    std::vector<SortedJson> records;
    for (int i = 0; i < 23; ++i)
        records.push_back(asset(12, fmt::format("r{:02}", i), "1", "4", fmt::format("2023-03-01T08:{:02}:00Z", i)));
    indexer.set_order_assets(records);

    // Two overlapping cron runs write the ratios; then three workers of this process and three of
    // independent in-flight sets (as if from other processes) sync the same order at once.
    std::vector<std::thread> threads;
    std::mutex failed_mutex;
    std::vector<std::string> failures;
    // Threads only collect messages and the assertion runs on the test's own thread after the
    // joins, because a fatal assertion inside a thread would leave just that thread's function.
    auto note = [&](const Status& done) {
        std::lock_guard lock(failed_mutex);
        if (!done) failures.push_back(done.message());
    };
    for (int i = 0; i < 2; ++i) threads.emplace_back([&] { note(insert_order_ratios(services, 12)); });
    // The ratios must be complete before the syncs start, since a sync without a ratio row fails.
    for (auto& t : threads) t.join();
    threads.clear();
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&, i] {
            service::Services own = services;
            // The first three copies share one in-flight set, so a sync that finds the order
            // running drops out. The other three each have their own set and nothing in memory
            // holds them back; there the database has to keep a record from being booked twice.
            if (i >= 3) own.orders_in_flight = std::make_shared<service::OrderInFlight>();
            note(sync_order_assets_record(own, 12, link));
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_EQ(ratios_of(12), (std::vector<std::string>{"1=0.3334", "2=0.3333", "3=0.3333"}));
    EXPECT_EQ(incomes_of(12).size(), 23u);
    // Several syncs may have queued the order, so the payout step can run more than once here.
    // That is harmless because it recomputes from the total: 23 * 0.3334 * 0.5 = 3.8341 each time.
    while (auto id = queues.order_ids_to_update_miner_profits.try_pop())
        ASSERT_TRUE(update_miner_profits_by_order_id(services, *id).ok());
    EXPECT_EQ(payouts_of(12), (std::vector<std::string>{"1=3.8341", "2=3.83295", "3=3.83295"}));
}

// Runs each of the tests above once for every entry in kEngines, so the rules have to hold on all
// of them.
INSTANTIATE_TEST_SUITE_P(Engines, ProfitPipelineTest, ::testing::ValuesIn(kEngines), engine_label);

}  // namespace
}  // namespace jox::testing
