// The live chain port over a chain-account slot: with no pool account loaded every call comes back empty,
// so the storage service answers its empty replies and stores nothing; with one, a merkle root whose push
// was lost is kept with its transaction id and settled before anything new is signed.
#include "chain/sync/storage_port.hpp"

#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "chain/account_slot.hpp"
#include "chain/sync/sync_rig.hpp"
#include "db/query.hpp"
#include "models/chain_tables.hpp"
#include "storage/storage_service.hpp"

namespace jox::chain::sync {
namespace {

TEST(ChainStoragePort, WithoutAPoolAccountEveryCallIsEmpty) {
    const auto slot = std::make_shared<AccountSlot>();  // holds the empty object
    const storage::ChainPort port = live_storage_port([slot] { return slot->read(); });
    auto account = port.get_order_account("buyer1");
    if (account.ok()) {
        EXPECT_EQ(account->account_name, "");
        EXPECT_TRUE(account->permissions.empty());
    }
    auto pushed = port.add_merkle(7, "abcd", 3);
    EXPECT_TRUE(!pushed.ok() || pushed->empty());
    EXPECT_EQ(port.pool_account_name(), "");
}

std::vector<models::MerkleEntity> merkle_rows(testing::SyncRig& rig) {
    return db::Query<models::MerkleEntity>(rig.db()).order_by("id").find().value();
}

// GetOrderMerkle whose push lands but whose answer is lost (then a gateway's 429s): the row keeps the
// transaction id as "unknown" and the reply shows it; the client's retry sends the same transaction again
// (the duplicate refusal settles it) instead of signing another.
TEST(ChainStoragePort, ALostMerkleRootIsKeptAndTheRetrySendsItAgain) {
    testing::SyncRig rig;
    rig.register_pool();
    auto account = rig.account();
    storage::GetOrderAccountService service(rig.db(), live_storage_port([account] { return account; }));
    rig.node.fault_next_pushes(test::PushFault::lose_answer);
    rig.node.fault_next_pushes(test::PushFault::too_many_requests, 2);

    auto first = service.get_order_merkle_fun(42, "1234", 8);
    ASSERT_EQ(rig.node.pushed().size(), 1u);
    const std::string transaction = rig.node.pushed()[0].transaction_id;
    EXPECT_EQ(first.transaction_id, transaction);
    EXPECT_EQ(first.state, "unknown");
    auto rows = merkle_rows(rig);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, "unknown");

    auto retry = service.get_order_merkle_fun(42, "1234", 8);
    EXPECT_EQ(retry.transaction_id, transaction);
    EXPECT_EQ(retry.state, "");
    rows = merkle_rows(rig);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, "");
    EXPECT_EQ(rig.node.pushed().size(), 1u);
    EXPECT_EQ(rig.node.pushes_received(), 4);
    std::set<std::string> sent;
    for (const auto& body : rig.node.bodies("push_transaction")) sent.insert(body.dump());
    EXPECT_EQ(sent.size(), 1u);

    // Settled: a later request for the root is pushed as the storage side asks.
    (void)service.get_order_merkle_fun(42, "1234", 8);
    EXPECT_EQ(rig.node.pushed().size(), 2u);
}

}  // namespace
}  // namespace jox::chain::sync
