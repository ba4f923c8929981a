#include "chain/sync/selling_order_store.hpp"

#include "db/query.hpp"

namespace jox::chain::sync {

std::unique_lock<std::mutex> lock_selling_order_creation() {
    static std::mutex creation;
    return std::unique_lock<std::mutex>(creation);
}

Result<SellingOrderWrite> update_or_create_selling_order(db::Executor& ex, const models::FindSellingOrder& row) {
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
