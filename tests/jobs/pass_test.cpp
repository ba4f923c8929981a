// The passes of the background jobs on every engine: the per-minute order pass, the miner-status pass
// against a stand-in object-storage server, the incentive pass, and the two loops' periods.
#include <algorithm>
#include <mutex>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/engine_fixture.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "doubles/objstore/objstore_double.hpp"
#include "frame/json.hpp"
#include "jobs/add_orders.hpp"
#include "jobs/background_jobs.hpp"
#include "jobs/incentive_pass.hpp"
#include "jobs/miner_status.hpp"
#include "manual_clock.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"
#include "models/setup.hpp"
#include "objstore/probe.hpp"
#include "objstore/storage_client.hpp"
#include "pool_rows.hpp"
#include "profit/store.hpp"
#include "profit/store_setup.hpp"

namespace jox::testing {
namespace {

using namespace std::chrono_literals;

// Gives each test a migrated database of the engine under test, and a Services object that points
// at this database and at the fixture's own queues. The helpers write the rows a pass reads and
// read back what it left.
class JobsPassTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skip or fatal failure inside the base SetUp only returns from that function, so it has
        // to be asked for here before db() is used.
        if (IsSkipped() || HasFatalFailure()) return;
        auto steps = models::pool_and_chain_steps();
        // The profit tables are migrated along with the pool's, because the order pass writes
        // contribution ratios and the incentive pass writes incomes.
        for (auto& step : profit::profit_migration_steps()) steps.push_back(std::move(step));
        ASSERT_TRUE(db::migrate_all(db(), steps).ok());
        services.database = &db();
        services.chain_account = [] { return std::make_shared<const chain::AccountInfo>(); };
        services.clock = [] { return std::chrono::system_clock::now(); };
        services.queues = &queues;
    }

    void selling_order(const std::string& order_id) { add_selling_order(db(), order_id); }
    void lock_space(int64_t order, int64_t miner, const std::string& space) {
        add_locked_space(db(), order, miner, space);
    }
    int64_t miner(const std::string& type, const std::string& address, const std::string& ip, int64_t port,
                  const std::string& status, int64_t is_delete = 0) {
        return add_storage_miner(db(), address, status, type, ip, port, is_delete);
    }

    models::MinerEntity miner_row(int64_t id) {
        return db::Query<models::MinerEntity>(db()).where_eq("id", id).first().value();
    }

    // ASSERT needs a void function and ends only this helper: after a failure the calling test
    // goes on, already marked as failed.
    void bill(const std::string& bill_id) {
        models::BillEntity row;
        row.bill_id = bill_id;
        ASSERT_TRUE(db::create(db(), row).ok());
    }

    std::vector<profit::Income> incomes_of_bill(int64_t bill_id) {
        profit::Income filter;
        filter.bill_id = bill_id;
        return profit::new_incomes_store(db())->list_income(filter, {}, {}, -1, -1).value().rows;
    }

    // Empties the queue in the order it was filled, so a test can check the order of the ids and
    // the next pass starts with nothing left over.
    std::vector<int64_t> drain_sync_queue() {
        std::vector<int64_t> out;
        while (auto id = queues.orders_to_sync_assets_record.try_pop()) out.push_back(*id);
        return out;
    }

    // Services keeps a pointer to the queues. Declared first, they are destroyed after it.
    frame::WorkQueues queues;
    service::Services services;
};

// ---- the per-minute order pass -------------------------------------------------------------------------

TEST_P(JobsPassTest, OrderPassQueuesEveryOrderWithRatios) {
    // Three orders with two miners each, 40 and 60, make six ratio rows. The count is still six
    // after the second pass, while all three orders are queued again.
    for (int64_t order : {11, 12, 13}) {
        selling_order(std::to_string(order));
        lock_space(order, 1, "40");
        lock_space(order, 2, "60");
    }
    auto count = jobs::add_orders(services, jobs::pipeline_ratio_step(services));
    EXPECT_EQ(count.queued, 3);
    EXPECT_EQ(drain_sync_queue(), (std::vector<int64_t>{11, 12, 13}));

    // The next minute covers every order again; the ratios written the first time stay as they are.
    count = jobs::add_orders(services, jobs::pipeline_ratio_step(services));
    EXPECT_EQ(count.queued, 3);
    EXPECT_EQ(drain_sync_queue().size(), 3u);
    EXPECT_EQ(db::Query<profit::OrderContributionRatio>(db()).count().value(), 6);
}

// Eight orders, each with one fate: 21 and 23 are queued, four ids cannot be parsed, 22 has no
// ratios and 24 is in flight. The counts 2 + 4 + 1 + 1 account for all of them.
TEST_P(JobsPassTest, OrderPassSkipsWhatCannotGoOn) {
    struct Row {
        std::string order_id;
        bool locked_space;
    } rows[] = {
        {"21", true},
        {"not-a-number", false},
        {"22", false} /* no locked space */,
        {"0", false},
        {"-4", false},
        {"99999999999999999999", false} /* beyond 64 bits */,
        {"23", true},
        {"24", true},
    };
    for (const auto& row : rows) {
        selling_order(row.order_id);
        // std::stoll throws on text such as not-a-number and on the twenty-digit id, so it runs
        // only for the rows with locked space, whose ids are plain numbers.
        if (row.locked_space) lock_space(std::stoll(row.order_id), 1, "10");
    }
    // The claim is held in a variable until the test ends, so order 24 is still taken while the
    // pass runs, although it has locked space like 21 and 23.
    auto running = services.orders_in_flight->try_claim(24);  // its sync runs now
    auto count = jobs::add_orders(services, jobs::pipeline_ratio_step(services));
    EXPECT_EQ(drain_sync_queue(), (std::vector<int64_t>{21, 23}));
    EXPECT_EQ(count.queued, 2);
    EXPECT_EQ(count.bad_ids, 4);
    EXPECT_EQ(count.no_ratios, 1);
    EXPECT_EQ(count.in_flight, 1);
}

TEST_P(JobsPassTest, OrderPassStopsQueueingOnceStopped) {
    for (int64_t order : {31, 32}) {
        selling_order(std::to_string(order));
        lock_space(order, 1, "10");
    }
    // Stop is requested before the pass begins. Both orders have locked space and would be queued
    // otherwise, so the zero comes from the token.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(jobs::add_orders(services, jobs::pipeline_ratio_step(services), stop.get_token()).queued, 0);
}

TEST(OrderIds, OnlyPositiveDecimalNumbers) {
    EXPECT_EQ(jobs::parse_order_id("42"), std::optional<int64_t>(42));
    EXPECT_EQ(jobs::parse_order_id("+42"), std::optional<int64_t>(42));
    // The largest 64-bit value is accepted and the one after it, ending in 808, is refused. A
    // leading plus is allowed, but not a plus without digits.
    EXPECT_EQ(jobs::parse_order_id("9223372036854775807"), std::optional<int64_t>(INT64_MAX));
    for (const char* bad : {"", "0", "-1", "4x", " 4", "0x10", "9223372036854775808", "+"})
        EXPECT_FALSE(jobs::parse_order_id(bad).has_value()) << bad;
}

// ---- the miner-status pass -----------------------------------------------------------------------------

TEST_P(JobsPassTest, MinerStatusFollowsTheProbe) {
    test::ObjstoreDouble storage;
    ASSERT_TRUE(storage.running());
    const std::string dead = "http://127.0.0.1:1";  // nothing listens on port 1
    const int64_t by_address = miner("s3", storage.base_url(), "", 0, "inactive");
    // With an empty address the probe gets one built from ip and port. It has to equal the
    // double's base_url, as the list of probed addresses below shows.
    const int64_t by_ip_port = miner("s3", "", "127.0.0.1", storage.port(), "inactive");
    const int64_t silent = miner("s3", dead, "", 0, "active");
    const int64_t deleted = miner("s3", storage.base_url(), "", 0, "inactive", 1);
    // Its address is dead too, so a probe would turn it inactive. Staying active shows that the
    // type kept it out of the pass.
    const int64_t peer = miner("p2p", dead, "", 0, "active");

    // The wrapper notes each address before it hands it to the real probe, which shows both who
    // was asked and in what order.
    std::vector<std::string> probed;
    auto probe = objstore::shared_probe(objstore::storage_limits());
    auto count = jobs::update_miner(db(), [&](const std::string& address) {
        probed.push_back(address);
        return probe(address);
    });
    // The three active ones are by_address, by_ip_port and the deleted miner; silent is the
    // inactive one. The peer is in neither count.
    EXPECT_EQ(count.active, 3);
    EXPECT_EQ(count.inactive, 1);
    // Highest id first; the peer-to-peer miner is not probed.
    EXPECT_EQ(probed, (std::vector<std::string>{storage.base_url(), dead, storage.base_url(), storage.base_url()}));
    struct Expect {
        int64_t id;
        std::string status;
        int64_t is_delete;
    } expected[] = {
        {by_address, "active", 0}, {by_ip_port, "active", 0},
        {silent, "inactive", 0},   {deleted, "active", 1},  // answers again: active, and still deleted
        {peer, "active", 0},
    };
    for (const auto& e : expected) {
        const auto row = miner_row(e.id);
        EXPECT_EQ(row.status, e.status) << e.id;
        EXPECT_EQ(row.is_delete, e.is_delete) << e.id;
    }
}

TEST_P(JobsPassTest, MinerWhoseStorageComesBackIsActiveAgain) {
    auto storage = std::make_unique<test::ObjstoreDouble>();
    ASSERT_TRUE(storage->running());
    // Copied now, because the double is destroyed before the first pass while the miner row keeps
    // its address.
    const std::string address = storage->base_url();
    const int64_t id = miner("s3", address, "", 0, "active");
    // One probe serves both passes, so what it met while the storage was down must not keep the
    // miner inactive later.
    auto probe = objstore::shared_probe(objstore::storage_limits());
    storage.reset();  // its server stops answering
    EXPECT_EQ(jobs::update_miner(db(), probe).inactive, 1);
    EXPECT_EQ(miner_row(id).status, "inactive");

    // The new double may listen on another port, so the miner's address is rewritten before the
    // second pass.
    storage = std::make_unique<test::ObjstoreDouble>();
    const std::string back = storage->base_url();
    ASSERT_TRUE(db::Query<models::MinerEntity>(db()).where_eq("id", id).update_column("address", back).ok());
    EXPECT_EQ(jobs::update_miner(db(), probe).active, 1);
    EXPECT_EQ(miner_row(id).status, "active");
}

// ---- the incentive pass --------------------------------------------------------------------------------

SortedJson incentive(int64_t bill_id, const std::string& block_time, std::optional<double> amount) {
    // Without an amount the key is left out altogether, not set to null. The trx_id is derived
    // from the block time, so records with different times also differ in it.
    SortedJson entry{{"bill_id", std::to_string(bill_id)}, {"block_time", block_time}, {"trx_id", "tx-" + block_time}};
    if (amount) entry["amount"] = *amount;
    return entry;
}

TEST_P(JobsPassTest, IncentivesBookedOncePerBillAndBlockTime) {
    bill("7");
    bill("8");
    bill("9");
    // Bill 7 gives two bookings and one skip, bill 8 fails, bill 9 gives one booking: 2 + 0 + 1 =
    // 3 booked. The failure of bill 8 must not keep bill 9 from being read.
    std::map<int64_t, Result<std::vector<SortedJson>>> records{
        {7, std::vector<SortedJson>{incentive(7, "2023-03-01T08:00:00.500", 1.25),
                                    incentive(7, "2023-03-02T08:00:00", std::nullopt),  // another token
                                    incentive(7, "2023-03-03T08:00:00", 0.1)}},
        {8, make_error("indexer down")},
        {9, std::vector<SortedJson>{incentive(9, "2023-03-01T08:00:00", 3)}},
    };
    // Captures the map by reference, so the second pass sees the replaced entry of bill 8. at()
    // throws for a bill id that is not in the map.
    auto source = [&](int64_t bill_id) { return records.at(bill_id); };
    auto count = jobs::update_incentive_record(db(), source);
    EXPECT_EQ(count.bills, 3);
    EXPECT_EQ(count.bills_failed, 1);
    EXPECT_EQ(count.booked, 3);
    EXPECT_EQ(count.skipped, 1);

    auto booked = incomes_of_bill(7);
    ASSERT_EQ(booked.size(), 2u);
    // A set, since the order of the rows does not matter here. The text form also shows that the
    // double 0.1 was booked as exactly 0.1.
    std::set<std::string> quantities;
    for (const auto& income : booked) {
        quantities.insert(income.quantity.to_string());
        EXPECT_EQ(income.i_type, "BillIncentive");
        EXPECT_EQ(income.quantity_type, "QUV");
        EXPECT_EQ(income.fetch_type, 0);
        EXPECT_EQ(income.order_id, 0);
    }
    EXPECT_EQ(quantities, (std::set<std::string>{"1.25", "0.1"}));

    // The indexer of bill 8 answers again: its records come in, nothing already booked is booked twice.
    records.insert_or_assign(8, std::vector<SortedJson>{incentive(8, "2023-03-05T08:00:00", 2)});
    count = jobs::update_incentive_record(db(), source);
    EXPECT_EQ(count.booked, 1);
    // These are the bookings of the first pass met again: two of bill 7 and one of bill 9.
    EXPECT_EQ(count.present, 3);
    EXPECT_EQ(incomes_of_bill(7).size(), 2u);
    EXPECT_EQ(incomes_of_bill(8).size(), 1u);
    EXPECT_EQ(incomes_of_bill(9).size(), 1u);
}

// ---- the loops' periods --------------------------------------------------------------------------------

TEST_P(JobsPassTest, LoopsRunAfterSixtyAndSixHundredSeconds) {
    ManualClock<std::chrono::steady_clock> steady{std::chrono::steady_clock::time_point{} + 1000h};
    // The steady clock drives the two loops and the wall clock the order job. Thirty seconds past
    // a whole minute, the wall clock needs another 30 s to the next firing.
    ManualClock<std::chrono::system_clock> wall{std::chrono::system_clock::time_point{} + 1000h + 30s};
    std::atomic<int> probes{0}, incentive_reads{0};
    // One miner and one bill, so each pass adds exactly one to its counter and the counters can be
    // compared with the runs.
    miner("s3", "http://127.0.0.1:1", "", 0, "active");
    bill("7");
    jobs::JobsOptions options;
    options.wall_clock = jobs::WallClock{wall.source(), 1ms};
    options.loop_clock = chain::sync::LoopClock{steady.source(), 1ms};
    // The comma operator counts the call first and then returns the error, so the probe fails each
    // time.
    options.probe = [&](const std::string&) { return ++probes, Status(make_error("down")); };
    options.incentive_records = [&](int64_t) -> Result<std::vector<SortedJson>> {
        ++incentive_reads;
        return std::vector<SortedJson>{};
    };
    options.ratios = [](int64_t) { return Status(); };
    // Declared after the clocks and counters that its threads use, so it is destroyed before them,
    // also when an ASSERT leaves the test early.
    jobs::BackgroundJobs jobs(services, options);
    jobs.start();
    // Both loops must have read their starting time before the clock moves. A loop that started
    // after the advance would count its period from the later time and run late.
    steady.wait_readers(2);
    wall.wait_readers(1);

    steady.advance(59s);
    // The reads of both loops count together, hence more than the default of three. Without this
    // wait the zero below could be seen before a loop had looked at the new time.
    steady.wait_reads(6);
    EXPECT_EQ(jobs.miner_status_runs(), 0u);
    steady.advance(1s);
    ASSERT_TRUE(eventually([&] { return jobs.miner_status_runs() == 1; }));
    EXPECT_EQ(probes, 1);
    // Runs 2 to 9 take the clock from 60 s to 540 s. Waiting for each run before the next step
    // keeps one run to each 60 s.
    for (uint64_t run = 2; run <= 9; ++run) {
        steady.advance(60s);
        ASSERT_TRUE(eventually([&] { return jobs.miner_status_runs() == run; }));
    }
    // 540 + 59 = 599 s, one second short of the incentive period. The next second brings the first
    // incentive run and the tenth miner-status run together.
    steady.advance(59s);
    steady.wait_reads(6);
    EXPECT_EQ(jobs.incentive_runs(), 0u);
    steady.advance(1s);
    ASSERT_TRUE(eventually([&] { return jobs.incentive_runs() == 1 && jobs.miner_status_runs() == 10; }));
    EXPECT_EQ(incentive_reads, 1);
    EXPECT_EQ(jobs.order_job().fired(), 0u);  // the wall clock has not reached the next minute

    wall.advance(30s);
    ASSERT_TRUE(eventually([&] { return jobs.order_job().finished() == 1; }));
    jobs.stop();
}

// Repeats each TEST_P above for each engine in kEngines; the plain TEST of the order ids touches
// no database and runs once.
INSTANTIATE_TEST_SUITE_P(Engines, JobsPassTest, ::testing::ValuesIn(kEngines), engine_label);

}  // namespace
}  // namespace jox::testing
