// The maker, bill and selling-order tasks against the node, indexer and daemon stand-ins.
#include <gtest/gtest.h>

#include "chain/crypto/name.hpp"
#include "chain/sync/bill_sync.hpp"
#include "chain/sync/maker_sync.hpp"
#include "chain/sync/selling_order_sync.hpp"
#include "chain/sync/sync_rig.hpp"
#include "db/query.hpp"
#include "frame/json.hpp"
#include "models/chain_tables.hpp"

namespace jox::chain::sync {
namespace {

using namespace testing;

// The other figures are fixed, so two rows differ only in the rate and the benchmark, and a test
// can tell which of the two the task reacted to.
SortedJson maker_row(const std::string& rate, int64_t benchmark) {
    return {{"miner", kPoolAccount},
            {"current_rate", rate},
            {"miner_rate", "0.25"},
            {"total_weight", "100"},
            {"total_staked", {{"quantity", "20.0000 QUV"}, {"contract", "quv.token"}}},
            {"benchmark_stake_rate", benchmark}};
}

// Looks the row up by the one eigenvalues key the maker task stores under. The value is taken
// unchecked, so call this after an update_maker run that has created the row.
models::StakeMarkerEntity stored_maker(db::Database& db) {
    return db::Query<models::StakeMarkerEntity>(db).where_eq("eigenvalues", "206401").first().value();
}

models::BillEntity stored_bill(db::Database& db, const std::string& id) {
    return db::Query<models::BillEntity>(db).where_eq("bill_id", id).first().value();
}

// With no pool account in the database the task stops before it reads the node, which is why the
// list of node calls is checked as well as the table.
TEST(MakerTask, NothingBeforeRegistration) {
    SyncRig rig;
    update_maker(rig.deps(), *rig.account());
    EXPECT_EQ(db::Query<models::StakeMarkerEntity>(rig.db()).count().value(), 0);
    EXPECT_TRUE(rig.node.calls().empty());
}

TEST(MakerTask, EmptyTableCreatesTheRowThenFollowsTheChain) {
    SyncRig rig;
    rig.register_pool();
    // No quvmaker rows have been set on the node yet. The run still creates the row, with an empty
    // miner and zero figures, and later runs fill that same row.
    update_maker(rig.deps(), *rig.account());
    auto first = stored_maker(rig.db());
    EXPECT_EQ(first.miner, "");
    EXPECT_EQ(first.benchmark_stake_rate, 0);

    // The table is keyed by the account name packed into a 64-bit number, so the row has to sit
    // under the pool's own name to be found.
    const uint64_t key = name_from_string(kPoolAccount).value();
    rig.node.set_table("quv.token", "quvmaker", {{key, maker_row("0.5", 400)}});
    update_maker(rig.deps(), *rig.account());
    auto second = stored_maker(rig.db());
    EXPECT_EQ(second.miner, kPoolAccount);
    EXPECT_EQ(second.current_rate, "0.5");
    EXPECT_EQ(second.benchmark_stake_rate, 400);

    // A rate change alone is mirrored too.
    rig.node.set_table("quv.token", "quvmaker", {{key, maker_row("0.75", 400)}});
    update_maker(rig.deps(), *rig.account());
    EXPECT_EQ(stored_maker(rig.db()).current_rate, "0.75");

    // The table read coming back empty keeps the stored figures.
    rig.node.set_table("quv.token", "quvmaker", {});
    update_maker(rig.deps(), *rig.account());
    EXPECT_EQ(stored_maker(rig.db()).benchmark_stake_rate, 400);
    // Four runs have gone by and there is still one row: the task updates in place instead of
    // adding a row per read.
    EXPECT_EQ(db::Query<models::StakeMarkerEntity>(rig.db()).count().value(), 1);
}

TEST(MakerTask, RefreshedFiguresKeepTheTimeOfTheLastRateChange) {
    SyncRig rig;
    rig.register_pool();
    const uint64_t key = name_from_string(kPoolAccount).value();
    rig.node.set_table("quv.token", "quvmaker", {{key, maker_row("0.5", 400)}});
    update_maker(rig.deps(), *rig.account());
    // The rate was last changed long ago.
    const auto long_ago = db::Timestamp::from_unix_seconds(1'600'000'000);
    // Backdates the column directly, so that a timestamp renewed by the next run stands out
    // without any waiting.
    ASSERT_TRUE(db::Query<models::StakeMarkerEntity>(rig.db())
                    .where_eq("eigenvalues", "206401")
                    .update_column("updated_at", long_ago.to_sql())
                    .ok());

    // Here current_rate moves from 0.5 to 0.75 while the benchmark stays at 400. The new figure
    // must be saved, yet updated_at must stay at the old time.
    rig.node.set_table("quv.token", "quvmaker", {{key, maker_row("0.75", 400)}});
    update_maker(rig.deps(), *rig.account());
    auto refreshed = stored_maker(rig.db());
    EXPECT_EQ(refreshed.current_rate, "0.75");
    EXPECT_EQ(refreshed.updated_at, long_ago);

    // Now the benchmark moves from 400 to 450, and this does renew updated_at. The rate change
    // that the timestamp records is thus benchmark_stake_rate, not current_rate.
    rig.node.set_table("quv.token", "quvmaker", {{key, maker_row("0.75", 450)}});
    update_maker(rig.deps(), *rig.account());
    auto changed = stored_maker(rig.db());
    EXPECT_EQ(changed.benchmark_stake_rate, 450);
    EXPECT_GT(changed.updated_at, long_ago);
}

TEST(BillTask, MirrorsTheIndexersFiguresOfTheOwnBills) {
    SyncRig rig;
    rig.register_pool();
    rig.add_bill("15");
    // The two orders name the same bill but differ in state, so the order_count of 2 below shows
    // that states 1 and 2 both count.
    rig.add_selling_order("900", "15", 1);
    rig.add_selling_order("901", "15", 2);
    SortedJson bill = indexer_bill("15", "600", "400", 1234);
    // Incentives reach the task as actions attached to the bill. The amount sits in the action's
    // data as a quantity with its symbol, and "1.5000 QUV" has to end up as the dividend 1.5.
    bill["action"] = SortedJson::array(
        {{{"rawData",
           {{"act", {{"data", {{"bill_id", "15"}, {"inc", {{"quantity", "1.5000 QUV"}}}}}}},
            {"block_time", "2024-01-02T03:04:05.000"},
            {"trx_id", "t1"}}}}});
    // Bill 99 is in the answer but has no row in the database, so it tests that the task updates
    // known bills and does not insert new ones.
    rig.indexer.set_field("find_bill", SortedJson::array({bill, indexer_bill("99", "1", "1", 1)}));
    update_bill_db(rig.deps(), *rig.account());

    auto row = stored_bill(rig.db(), "15");
    // The asset is not sent by the indexer: it is the sum of the unmatched and matched amounts,
    // 600 + 400 = 1000.
    EXPECT_EQ(row.asset, "1000");
    // The indexer's price counts ten-thousandths, so 1234 gives 0.1234, while current_price keeps
    // the raw number as text.
    EXPECT_DOUBLE_EQ(row.price, 0.1234);
    EXPECT_EQ(row.current_price, "1234");
    EXPECT_EQ(row.state, "active");
    EXPECT_EQ(row.unmatched_amount, "600");
    EXPECT_EQ(row.matched_amount, "400");
    EXPECT_DOUBLE_EQ(row.deposit_ratio, 2.5);
    EXPECT_EQ(row.expire_on, "2024-02-01T00:00:00Z");
    EXPECT_EQ(row.benchmark_stake_rate, 400);
    EXPECT_EQ(row.order_count, 2);
    EXPECT_EQ(row.bill_dividend.to_string(), "1.5");
    // The indexer sent 08:00 at +08:00, which is midnight UTC. The stored time is in UTC, whatever
    // zone the answer used.
    EXPECT_EQ(row.order_created_at.to_rfc3339(), "2024-01-01T00:00:00Z");
    // Indexer bills the pool did not create are not mirrored.
    EXPECT_EQ(db::Query<models::BillEntity>(rig.db()).count().value(), 1);
}

TEST(BillTask, FailedIncentiveReadsKeepTheStoredDividend) {
    SyncRig rig;
    rig.register_pool();
    rig.add_bill("15");
    rig.add_bill("16", 1);  // withdrawn
    // The condition holds for every row, so both bills start from a dividend that neither a zero
    // sum nor a failed read would produce.
    ASSERT_TRUE(db::Query<models::BillEntity>(rig.db()).where("1 = 1").update_column("bill_dividend", "7.25").ok());
    rig.indexer.override_reply(test::HttpReply{500, "text/plain", "down", {}});
    update_bill_db(rig.deps(), *rig.account());
    // A failed read must not be taken for a sum of zero, or an indexer outage would wipe the
    // dividends already stored.
    EXPECT_EQ(stored_bill(rig.db(), "15").bill_dividend.to_string(), "7.25");
    EXPECT_EQ(stored_bill(rig.db(), "16").bill_dividend.to_string(), "7.25");
    // The bill list (3 tries) and the withdrawn bill's incentives (3 tries), each pausing after a failure.
    EXPECT_EQ(rig.pauses(), 6);
    // Bill 15 causes no incentive query of its own, since its incentives come with the bill list.
    // Only the withdrawn bill 16 is asked for separately, which makes 3 + 3 queries.
    EXPECT_EQ(rig.indexer.queries().size(), 6u);
}

// A bill with nothing but its id and one incentive action, which is enough for a withdrawn bill
// because only its dividend is refreshed here. The bill id is repeated inside the action's data,
// as in the indexer's own answers above.
SortedJson incentive_holder(const std::string& bill_id, const std::string& quantity) {
    return {
        {"id", bill_id},
        {"action", SortedJson::array({{{"rawData",
                                        {{"act", {{"data", {{"bill_id", bill_id}, {"inc", {{"quantity", quantity}}}}}}},
                                         {"block_time", "2024-01-02T03:04:05.000"},
                                         {"trx_id", "t1"}}}}})}};
}

TEST(BillTask, WithdrawnBillsGetTheirIncentiveSumWhenItIsNotZero) {
    SyncRig rig;
    rig.register_pool();
    rig.add_bill("16", 1);
    rig.add_bill("17", 1);
    ASSERT_TRUE(db::Query<models::BillEntity>(rig.db()).where("1 = 1").update_column("bill_dividend", "7.25").ok());
    // Only bill 16 comes back with an incentive. Nothing adds up for bill 17, so its sum is zero
    // and the 7.25 set above must survive.
    rig.indexer.set_field("find_bill", SortedJson::array({incentive_holder("16", "2.2500 QUV")}));
    update_bill_db(rig.deps(), *rig.account());
    EXPECT_EQ(stored_bill(rig.db(), "16").bill_dividend.to_string(), "2.25");
    EXPECT_EQ(stored_bill(rig.db(), "17").bill_dividend.to_string(), "7.25");  // a zero sum keeps the stored one
}

TEST(SellingOrderTask, NewOrdersFirstThenTheDaemonId) {
    SyncRig rig;
    rig.register_pool();
    rig.add_bill("15");
    // Order 900 belongs to the stored bill 15; order 901 names bill 77, which has no row.
    rig.indexer.set_field("find_order",
                          SortedJson::array({indexer_order("900", "15", 1), indexer_order("901", "77", 1)}));
    proto::IDResponse id;
    id.set_zovid("zov-900");
    // The reply is ready before the first run, so the empty zov_id after that run shows that the
    // daemon was not asked, not that it had no answer.
    rig.daemon.set_reply("GetID", id);

    update_selling_order(rig.deps(), *rig.account());
    auto rows = db::Query<models::FindSellingOrder>(rig.db()).find().value();
    ASSERT_EQ(rows.size(), 1u);  // the order on an unknown bill is skipped
    EXPECT_EQ(rows[0].order_id, "900");
    EXPECT_EQ(rows[0].zov_id, "");
    EXPECT_EQ(rows[0].user_id, "buyer1");
    EXPECT_EQ(rows[0].miner_id, kPoolAccount);
    EXPECT_EQ(rows[0].price_amount, "0.0120 QUV");
    // The milliseconds of the indexer's createdAt must survive the conversion and the round trip
    // through the database.
    EXPECT_EQ(rows[0].order_created_at.to_rfc3339(), "2024-01-01T00:00:00.123Z");
    EXPECT_TRUE(rig.daemon.calls("GetID").empty());

    // The next run asks the daemon; a state of 0 does not overwrite the stored state.
    rig.indexer.set_field("find_order", SortedJson::array({indexer_order("900", "15", 0)}));
    // The order is already stored by now, so this run reaches the step that looks up missing
    // daemon ids. It also brings the state 0, which must leave the stored 1 alone.
    update_selling_order(rig.deps(), *rig.account());
    rows = db::Query<models::FindSellingOrder>(rig.db()).find().value();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].zov_id, "zov-900");
    EXPECT_EQ(rows[0].state, 1);
    ASSERT_EQ(rig.daemon.calls("GetID").size(), 1u);
    // The daemon is asked with the order id of the chain side, and its answer is what the zov_id
    // column holds.
    EXPECT_EQ(rig.daemon.calls("GetID")[0].as<proto::IDRequest>().id(), "900");

    // Once stored, the daemon is not asked again.
    update_selling_order(rig.deps(), *rig.account());
    EXPECT_EQ(rig.daemon.calls("GetID").size(), 1u);
}

}  // namespace
}  // namespace jox::chain::sync
