// The chain-info task: snapshot per chain id, the pool inactive when the chain cannot be reached or
// stands still, active again when it moves.
#include <gtest/gtest.h>

#include "chain/sync/chain_info_sync.hpp"
#include "chain/sync/sync_rig.hpp"
#include "db/query.hpp"
#include "frame/json.hpp"
#include "models/pool_tables.hpp"

namespace jox::chain::sync {
namespace {

using namespace testing;

// Reads only the first pool row, so the tests that use it call register_pool() beforehand.
std::string chain_status(db::Database& db) { return db::Query<models::MPDetail>(db).first().value().chain_status; }

// Ordering by id gives the order of insertion: rows[0] is the chain seen first, rows[1] one that
// turned up later.
std::vector<models::ChainInfo> snapshots(db::Database& db) {
    return db::Query<models::ChainInfo>(db).order_by("id").find().value();
}

TEST(ChainInfoTask, FirstRunStoresEveryField) {
    SyncRig rig;
    rig.register_pool();
    update_chain(rig.deps());
    auto rows = snapshots(rig.db());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].chain_id, rig.node.chain_id());
    EXPECT_EQ(rows[0].head_block_num, 1000);
    EXPECT_EQ(rows[0].last_irreversible_block_num, 670);
    EXPECT_EQ(rows[0].head_block_time, "2026-12-17T04:00:00.000");
    EXPECT_EQ(rows[0].total_cpu_weight, 5000000000000);
    EXPECT_EQ(rows[0].last_irreversible_block_time, "2026-12-17T03:58:00.000");
    EXPECT_EQ(chain_status(rig.db()), "active");
}

TEST(ChainInfoTask, UnreachableThenStalledThenMoving) {
    SyncRig rig;
    rig.register_pool();
    update_chain(rig.deps());

    // Three failures use up all the attempts of one run; with two, as in the next test, the third
    // attempt still gets an answer.
    rig.chain_info.fail_next(3);
    update_chain(rig.deps());
    EXPECT_EQ(chain_status(rig.db()), "inactive");
    // Pauses fall between attempts only: three attempts, two pauses, none after the last.
    EXPECT_EQ(rig.pauses(), 2);

    update_chain(rig.deps());  // reachable, but the head has not moved
    EXPECT_EQ(chain_status(rig.db()), "inactive");

    SortedJson moved = node_info(rig.node.chain_id(), 1200);
    moved["server_version"] = "";  // an empty field keeps the stored value
    rig.chain_info.set_answer(moved);
    update_chain(rig.deps());
    EXPECT_EQ(chain_status(rig.db()), "active");
    // The chain id is unchanged, so the stored row is updated in place: its head goes from 1000 to
    // 1200 and no second row appears.
    auto rows = snapshots(rig.db());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].head_block_num, 1200);
    EXPECT_EQ(rows[0].server_version, "d1bc8d3");
}

TEST(ChainInfoTask, TwoFailuresThenAnAnswerStaysActive) {
    SyncRig rig;
    rig.register_pool();
    rig.chain_info.fail_next(2);
    update_chain(rig.deps());
    EXPECT_EQ(rig.chain_info.requests(), 3);
    EXPECT_EQ(chain_status(rig.db()), "active");
    EXPECT_EQ(snapshots(rig.db()).size(), 1u);
}

TEST(ChainInfoTask, AnotherChainIdGetsItsOwnRow) {
    SyncRig rig;
    rig.register_pool();
    update_chain(rig.deps());
    // Head 5 is below the stored 1000, but it belongs to another chain id, so it neither
    // overwrites nor is compared with the first row.
    rig.chain_info.set_answer(node_info("other-chain", 5));
    update_chain(rig.deps());
    auto rows = snapshots(rig.db());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].head_block_num, 1000);
    EXPECT_EQ(rows[1].chain_id, "other-chain");
}

TEST(ChainInfoTask, NothingBeforeRegistration) {
    SyncRig rig;
    update_chain(rig.deps());
    // Without a registered pool the task ends before it sends a request.
    EXPECT_EQ(rig.chain_info.requests(), 0);
}

}  // namespace
}  // namespace jox::chain::sync
