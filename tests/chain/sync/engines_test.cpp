// The sync tasks give the same rows on SQLite, PostgreSQL and MariaDB (server engines only when their
// test server is configured).
#include <gtest/gtest.h>

#include "chain/crypto/name.hpp"
#include "chain/sync/bill_sync.hpp"
#include "chain/sync/chain_info_sync.hpp"
#include "chain/sync/challenge_sync.hpp"
#include "chain/sync/maker_sync.hpp"
#include "chain/sync/selling_order_sync.hpp"
#include "chain/sync/sync_rig.hpp"
#include "db/query.hpp"
#include "frame/json.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"

namespace jox::chain::sync {
namespace {

using namespace testing;

// The engine is the test parameter, so each test body runs once per engine, on a rig and a
// registered pool of its own.
class SyncEngines : public ::testing::TestWithParam<db::Engine> {
protected:
    void SetUp() override {
        rig_ = std::make_unique<SyncRig>(GetParam());
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so nothing below
        // touches a database that is not there.
        if (!rig_->unavailable().empty()) GTEST_SKIP() << rig_->unavailable();
        rig_->register_pool();
    }
    SyncRig& rig() { return *rig_; }
    // Created in SetUp, so rig() may be used only from then on.
    std::unique_ptr<SyncRig> rig_;
};

TEST_P(SyncEngines, MakerBillsAndOrders) {
    // The table is keyed by the account name in its 64-bit integer form, not by its text.
    const uint64_t key = name_from_string(kPoolAccount).value();
    rig().node.set_table("quv.token", "quvmaker",
                         {{key, {{"miner", kPoolAccount}, {"current_rate", "0.5"}, {"benchmark_stake_rate", 400}}}});
    update_maker(rig().deps(), *rig().account());
    auto maker = db::Query<models::StakeMarkerEntity>(rig().db()).first();
    ASSERT_TRUE(maker.ok()) << maker.message();
    EXPECT_EQ(maker->benchmark_stake_rate, 400);

    rig().add_bill("15");
    rig().add_bill("16", 1);
    rig().indexer.set_field("find_order", SortedJson::array({indexer_order("900", "15", 1)}));
    update_selling_order(rig().deps(), *rig().account());
    // Run twice on purpose: the second pass sees order 900 again and must update its row, as the
    // count of 1 below checks.
    update_selling_order(rig().deps(), *rig().account());
    SortedJson bill = indexer_bill("15", "600", "400", 1234);
    // The dividend is read from the action nested in rawData: the quantity "1.5000 QUV" loses its
    // unit and trailing zeros and is stored as 1.5.
    bill["action"] = SortedJson::array(
        {{{"rawData",
           {{"act", {{"data", {{"bill_id", "15"}, {"inc", {{"quantity", "1.5000 QUV"}}}}}}},
            {"block_time", "2024-01-02T03:04:05.000"},
            {"trx_id", "t1"}}}}});
    rig().indexer.set_field("find_bill", SortedJson::array({bill}));
    update_bill_db(rig().deps(), *rig().account());

    auto row = db::Query<models::BillEntity>(rig().db()).where_eq("bill_id", "15").first();
    ASSERT_TRUE(row.ok()) << row.message();
    // The asset is the sum of the two amounts, 600 + 400 = 1000. The price is scaled down by
    // 10000, so 1234 becomes 0.1234. Order 900 is the bill's one order, hence order_count 1.
    EXPECT_EQ(row->asset, "1000");
    EXPECT_DOUBLE_EQ(row->price, 0.1234);
    EXPECT_EQ(row->order_count, 1);
    EXPECT_EQ(row->bill_dividend.to_string(), "1.5");
    EXPECT_EQ(row->order_created_at.to_rfc3339(), "2024-01-01T00:00:00Z");
    auto orders = db::Query<models::FindSellingOrder>(rig().db()).find();
    ASSERT_TRUE(orders.ok()) << orders.message();
    ASSERT_EQ(orders->size(), 1u);
    EXPECT_EQ((*orders)[0].zov_id, "900");  // the daemon stand-in knows no id: the order's own
}

TEST_P(SyncEngines, ChallengesAndChainInfo) {
    rig().add_bill("15");
    rig().add_selling_order("42", "15", 1, "zov-42");
    proto::GetMerkleHashResponse hash;
    hash.set_hash("q83v");
    rig().daemon.set_reply("GetMerkleHash", hash);
    rig().node.set_table("quv.token", "quchallenge", {{42, challenge_row(42, 3, "2024-01-02T00:00:00", "n1#c#7#2")}});
    frame::BoundedQueue<std::string> raw(1024);
    ChallengeQueue queue(raw);
    update_challenge(rig().deps(), queue);
    // A fatal check, so that take() is reached only with an order waiting.
    ASSERT_EQ(raw.size(), 1u);
    // The order id goes through the queue as it does between the loop and a worker, but on this
    // thread, so the rows can be read straight afterwards.
    run_challenge_task(rig().deps(), *rig().account(), queue.take());
    auto answer = db::Query<models::ChallengeRespEntity>(rig().db()).first();
    ASSERT_TRUE(answer.ok()) << answer.message();
    EXPECT_EQ(answer->state, "success");
    EXPECT_EQ(answer->reply_hash, "abcdef");
    auto mirror = db::Query<models::ChallengeEntity>(rig().db()).count();
    ASSERT_TRUE(mirror.ok());
    EXPECT_EQ(*mirror, 1);

    // This run stores the snapshot that later heads are compared with.
    update_chain(rig().deps());
    rig().chain_info.fail_next(3);
    update_chain(rig().deps());
    EXPECT_EQ(db::Query<models::MPDetail>(rig().db()).first().value().chain_status, "inactive");
    // Head 2000 is above the stored one, which is what makes the pool active again; an answer with
    // an unmoved head would leave it inactive.
    rig().chain_info.set_answer(node_info(rig().node.chain_id(), 2000));
    update_chain(rig().deps());
    EXPECT_EQ(db::Query<models::MPDetail>(rig().db()).first().value().chain_status, "active");
    auto info = db::Query<models::ChainInfo>(rig().db()).first();
    ASSERT_TRUE(info.ok()) << info.message();
    EXPECT_EQ(info->head_block_num, 2000);
    // The value is far above the 32-bit range (4294967295 at most), so it also checks that each
    // engine's column keeps 64-bit integers whole.
    EXPECT_EQ(info->total_net_weight, 5000000000001);
}

// Registers both tests once per entry in kEngines; engine_label supplies the name suffix that
// tells the engines apart in the test output.
INSTANTIATE_TEST_SUITE_P(Engines, SyncEngines, ::testing::ValuesIn(jox::testing::kEngines), jox::testing::engine_label);

}  // namespace
}  // namespace jox::chain::sync
