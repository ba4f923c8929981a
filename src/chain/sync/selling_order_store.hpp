#pragma once
// Writes of `quv_selling_orders` that may create a row. The table has no unique key on `order_id` (old
// databases may already hold duplicates), so every writer that may create a row holds one process-wide
// lock and looks again under it: one order id never gets a second row.
#include <mutex>

#include "db/database.hpp"
#include "frame/result.hpp"
#include "models/chain_tables.hpp"

namespace jox::chain::sync {

// Held around every look-up-then-create of a selling order, before any transaction is opened.
[[nodiscard]] std::unique_lock<std::mutex> lock_selling_order_creation();

enum class SellingOrderWrite { updated, created };

// Updates the rows of `row.order_id` with the non-zero fields of `row`, or creates the row when there is
// none. The caller holds lock_selling_order_creation().
Result<SellingOrderWrite> update_or_create_selling_order(db::Executor& ex, const models::FindSellingOrder& row);

}  // namespace jox::chain::sync
