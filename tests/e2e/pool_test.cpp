// The pool's background work in the real process, on SQLite, with the schedule sped up: the order job
// writes each order's contribution ratios once and skips what cannot go on, the miner-status loop
// follows the miners' object storage, and a process killed in the middle and started again counts
// nothing twice.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/service_process.hpp"
#include "db/query.hpp"
#include "doubles/objstore/objstore_double.hpp"
#include "e2e/process_watch.hpp"
#include "jobs/pool_rows.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"
#include "profit/store_tables.hpp"

namespace jox::testing {
namespace {

using namespace jox::test;

class PoolEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(storage.running());
        service.write_settings(port);
        open_after_first_life(service, port, database);
    }

    int64_t miner(const std::string& address, const std::string& status) {
        return add_storage_miner(*database, address, status);
    }
    void selling_order(const std::string& order_id) { add_selling_order(*database, order_id); }
    void lock_space(int64_t order, int64_t miner_id, const std::string& space) {
        add_locked_space(*database, order, miner_id, space);
    }

    std::string status_of(int64_t id) {
        auto row = db::Query<models::MinerEntity>(*database).where_eq("id", id).first();
        return row ? row->status : "";
    }

    std::vector<std::string> ratios_of(int64_t order) {
        auto rows =
            db::Query<profit::OrderContributionRatio>(*database).where_eq("order_id", order).order_by("user_id").find();
        std::vector<std::string> out;
        if (rows)
            for (const auto& r : *rows) out.push_back(std::to_string(r.user_id) + "=" + r.ratio.to_string());
        return out;
    }

    ObjstoreDouble storage;
    ServiceRoot service;
    unsigned short port = free_port();
    std::shared_ptr<db::Database> database;
};

TEST_F(PoolEndToEnd, BackgroundWorkRunsAndSurvivesAKill) {
    const int64_t answering = miner(storage.base_url(), "inactive");
    const int64_t silent = miner("http://127.0.0.1:1", "active");
    selling_order("41");
    selling_order("not-a-number");
    selling_order("42");  // no locked space: never queued
    lock_space(41, answering, "30");
    lock_space(41, silent, "70");

    service.start(kFastClock);
    ASSERT_FALSE(wait_for_ping(port, "--http1.1").empty()) << service.output();
    ASSERT_TRUE(eventually([&] { return ratios_of(41).size() == 2; })) << service.output();
    EXPECT_EQ(ratios_of(41),
              (std::vector<std::string>{std::to_string(answering) + "=0.3", std::to_string(silent) + "=0.7"}));
    EXPECT_TRUE(ratios_of(42).empty());
    ASSERT_TRUE(eventually([&] { return status_of(answering) == "active" && status_of(silent) == "inactive"; }))
        << service.output();

    // Several minutes pass: the orders go through every minute, the ratios stay as they were.
    ASSERT_TRUE(eventually([&] { return occurrences(service.output(), "Start to cron add orders profit") >= 3; }));
    auto out = service.output();
    EXPECT_NE(out.find("Start run runCronJobs"), std::string::npos);
    EXPECT_NE(out.find("time is "), std::string::npos);
    EXPECT_NE(out.find("InsertOrderRatios err is "), std::string::npos);  // order 42
    EXPECT_EQ(ratios_of(41).size(), 2u);

    // Killed in the middle of its work and started again: nothing is counted twice.
    service.stop();
    ASSERT_TRUE(db::Query<models::MinerEntity>(*database)
                    .where_eq("id", answering)
                    .update_column("status", std::string("inactive"))
                    .ok());
    service.start(kFastClock);
    ASSERT_TRUE(eventually([&] { return occurrences(service.output(), "Start to cron add orders profit") >= 2; }))
        << service.output();
    EXPECT_EQ(ratios_of(41),
              (std::vector<std::string>{std::to_string(answering) + "=0.3", std::to_string(silent) + "=0.7"}));
    EXPECT_TRUE(eventually([&] { return status_of(answering) == "active"; }));
    EXPECT_FALSE(wait_for_ping(port, "--http1.1").empty());
}

}  // namespace
}  // namespace jox::testing
