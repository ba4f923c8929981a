/*
 * Writes a selling order by its order id: rows with that id are counted, then either updated or a
 * new one is created, and the result tells which. Counting and creating are separate steps and
 * update_or_create takes no lock itself, so excluding a concurrent creation is up to callers
 * through lock_creation().
 */
#include "chain/sync/selling_order_store.hpp"

#include "db/query.hpp"

namespace jox::chain::sync {

// The caller owns the lock, which is held until the returned object is released or destroyed.
std::unique_lock<std::mutex> SellingOrderStore::lock_creation() { return std::unique_lock<std::mutex>(creation_); }

Result<SellingOrderWrite> SellingOrderStore::update_or_create(db::Executor& ex,
                                                              const models::FindSellingOrder& row) const {
    auto present = db::Query<models::FindSellingOrder>(ex).where_eq("order_id", row.order_id).count();
    if (!present) return present.error();
    if (*present > 0) {
        auto updated = db::Query<models::FindSellingOrder>(ex).where_eq("order_id", row.order_id).update(row);
        if (!updated) return updated.error();
        return SellingOrderWrite::updated;
    }
    models::FindSellingOrder fresh = row;
    if (auto created = db::create(ex, fresh); !created) return created.error();
    return SellingOrderWrite::created;
}

}  // namespace jox::chain::sync
