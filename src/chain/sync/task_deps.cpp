/*
 * Answers whether the pool is registered by counting `MPAsset` rows, so that a task can leave
 * early when there are none.
 */
#include "chain/sync/task_deps.hpp"

#include "db/query.hpp"
#include "frame/log.hpp"
#include "models/pool_tables.hpp"

namespace jox::chain::sync {

bool pool_registered(db::Database& db) {
    auto count = db::Query<models::MPAsset>(db).count();
    if (!count) {
        log::error("Failed to read the pool's registration", {{"error", count.message()}});
        return false;
    }
    return *count > 0;
}

}  // namespace jox::chain::sync
