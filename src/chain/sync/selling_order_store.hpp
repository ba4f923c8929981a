#pragma once
// Writes of `quv_selling_orders` that may create a row. The table has no unique key on `order_id` (old
// databases may already hold duplicates), so every writer that may create a row holds the store's lock
// and looks again under it: one order id never gets a second row. One store is made at start-up and
// shared by the selling-order sync and the handlers.
#include <mutex>

#include "db/database.hpp"
#include "frame/result.hpp"
#include "models/chain_tables.hpp"

namespace jox::chain::sync {

enum class SellingOrderWrite { updated, created };

class SellingOrderStore {
public:
    // Held around every look-up-then-create of a selling order, before any transaction is opened.
    [[nodiscard]] std::unique_lock<std::mutex> lock_creation();

    // Updates the rows of `row.order_id` with the non-zero fields of `row`, or creates the row when there
    // is none. The caller holds lock_creation().
    Result<SellingOrderWrite> update_or_create(db::Executor& ex, const models::FindSellingOrder& row) const;

private:
    std::mutex creation_;
};

}  // namespace jox::chain::sync
