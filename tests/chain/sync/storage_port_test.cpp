// The live chain port over the process's chain-account object, with no pool account loaded: every call
// comes back empty, so the storage service answers its empty replies and stores nothing.
#include "chain/sync/storage_port.hpp"

#include <gtest/gtest.h>

namespace jox::chain::sync {
namespace {

TEST(ChainStoragePort, WithoutAPoolAccountEveryCallIsEmpty) {
    chain::replace_account(nullptr);
    const storage::ChainPort port = live_storage_port(current_account);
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
