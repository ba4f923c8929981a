#pragma once
// The selling-order task: mirrors the orders placed on the pool's own bills into `quv_selling_orders`,
// with the storage-node daemon's id of each order.
#include "chain/account_info.hpp"
#include "chain/sync/task_deps.hpp"
#include "models/chain_tables.hpp"

namespace jox::chain::sync {

void update_selling_order(const TaskDeps& deps, const AccountInfo& account);

// The row values of one indexer order (no daemon id).
models::FindSellingOrder selling_order_row(const indexer::FindSellingOrder& order);

}  // namespace jox::chain::sync
