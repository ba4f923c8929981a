// The live chain port over a chain-account slot, with no pool account loaded: every call
// comes back empty, so the storage service answers its empty replies and stores nothing.
#include "chain/sync/storage_port.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "chain/account_slot.hpp"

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

}  // namespace
}  // namespace jox::chain::sync
