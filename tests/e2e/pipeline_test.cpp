// One order through the whole profit pipeline, driven only by the background jobs: the first whole minute
// writes the order's ratios, the order-sync worker claims the order on the chain node and copies its
// income records from the history indexer, the payout worker writes the payouts, and the profit routes
// answer exactly those figures. Runs on every engine.
#include <algorithm>

#include <gtest/gtest.h>

#include "api/support/market_rig.hpp"
#include "frame/json.hpp"
#include "jobs/background_jobs.hpp"
#include "jobs/manual_clock.hpp"
#include "jobs/pool_rows.hpp"
#include "profit/order_asset_source.hpp"
#include "profit/store.hpp"

namespace jox::testing {
namespace {

using namespace std::chrono_literals;

SortedJson order_income(int64_t order, const std::string& id, const std::string& amount, const std::string& time) {
    return {{"order_id", std::to_string(order)},
            {"id", id},
            {"change_amount", amount},
            {"rec_type", "4"},
            {"create_time", time},
            {"acc_type", 2},
            {"change_symbol", "QUV"},
            {"createdAt", time},
            {"updatedAt", time}};
}

class PipelineThroughJobs : public MarketRig {
protected:
    int64_t payouts_of(int64_t order) {
        auto n = db::Query<profit::Payout>(db()).where_eq("order_id", order).count();
        return n ? *n : -1;
    }
    std::vector<test::ReceivedAction> claims() {
        auto pushed = chain.node.pushed();
        std::erase_if(pushed, [](const auto& a) { return a.name != "claimorder"; });
        return pushed;
    }
    SortedJson result_of(const std::string& path) {
        auto answer = call("GET", path);
        EXPECT_EQ(answer.status, 200) << path << ": " << answer.body;
        return answer.result();
    }
};

TEST_P(PipelineThroughJobs, OneMinuteFromOrderToPayouts) {
    config.mutable_chainconfig()->set_proceedrate(0.5);
    const int64_t first = add_storage_miner(db(), "http://127.0.0.1:1", "active");
    const int64_t second = add_storage_miner(db(), "http://127.0.0.1:1", "active");
    add_selling_order(db(), "51");
    add_locked_space(db(), 51, first, "30");
    add_locked_space(db(), 51, second, "70");
    chain.indexer.set_order_assets(
        {order_income(51, "r1", "6", "2023-03-01T08:00:00Z"), order_income(51, "r2", "4", "2023-03-01T09:00:00Z")});

    ManualClock<std::chrono::system_clock> wall{std::chrono::system_clock::time_point{} + 1000h + 30s};
    jobs::JobsOptions options;
    options.wall_clock = jobs::WallClock{wall.source(), 1ms};
    options.indexer = profit::IndexerLink{chain.indexer.url(), profit::outbound_graphql_post(),
                                          [](std::chrono::milliseconds) {}};
    options.probe = [](const std::string&) { return Status(); };
    options.incentive_records = [](int64_t) -> Result<std::vector<SortedJson>> { return std::vector<SortedJson>{}; };
    jobs::BackgroundJobs jobs(services_, options);
    jobs.start();
    wall.wait_readers(1);
    uint64_t minutes = 0;
    // A minute whose firing finds the order's last pass still running leaves the order out (that pass
    // covers it): each minute here starts once the pipeline has gone quiet.
    auto quiet = [&] {
        return services_.work_queues().orders_to_sync_assets_record.size() == 0 &&
               services_.work_queues().order_ids_to_update_miner_profits.size() == 0 &&
               !services_.orders_in_flight->running(51);
    };
    auto next_minute = [&] {
        ASSERT_TRUE(eventually(quiet));
        wall.wait_reads();
        wall.advance(minutes == 0 ? 30s : 60s);  // the first whole minute, then every minute
        ++minutes;
        ASSERT_TRUE(eventually([&] { return jobs.order_job().finished() == minutes; }));
    };

    // The first minute writes the ratios, claims the order and copies its records. The payout worker gets
    // the order before the records are copied, so its figures follow one minute later.
    next_minute();
    ASSERT_TRUE(eventually([&] { return result_of("/api/v1/profit/income/sum?orderId=51") == "10"; }));
    ASSERT_TRUE(eventually([&] { return payouts_of(51) == 2; }));
    const auto claimed = claims();
    ASSERT_GE(claimed.size(), 1u);
    EXPECT_EQ(claimed[0].args["order_id"], 51);
    EXPECT_EQ(claimed[0].actor, chain::testing::kPoolAccount);

    next_minute();
    ASSERT_TRUE(eventually([&] { return result_of("/api/v1/profit/payout/sum?orderId=51") == "5"; }));
    const std::string by_first = "?userId=" + std::to_string(first), by_second = "?userId=" + std::to_string(second);
    EXPECT_EQ(result_of("/api/v1/profit/payout/sum" + by_first), "1.5");
    EXPECT_EQ(result_of("/api/v1/profit/payout/sum" + by_second), "3.5");
    EXPECT_TRUE(eventually([&] { return claims().size() == 2; }));  // one claim a minute

    // A new record comes in: the next minutes copy it and pay it out, nothing is counted twice.
    chain.indexer.add_order_asset(order_income(51, "r3", "2", "2023-03-02T08:00:00Z"));
    next_minute();
    ASSERT_TRUE(eventually([&] { return result_of("/api/v1/profit/income/sum?orderId=51") == "12"; }));
    next_minute();
    ASSERT_TRUE(eventually([&] { return result_of("/api/v1/profit/payout/sum?orderId=51") == "6"; }));
    jobs.stop();
    EXPECT_EQ(result_of("/api/v1/profit/income/sum?orderId=51"), "12");
    EXPECT_EQ(payouts_of(51), 2);
    EXPECT_EQ(result_of("/api/v1/profit/payout/sum" + by_second), "4.2");
    EXPECT_EQ(result_of("/api/v1/profit/payout" + by_first)["total"], 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, PipelineThroughJobs, ::testing::ValuesIn(kEngines), engine_label);

}  // namespace
}  // namespace jox::testing
