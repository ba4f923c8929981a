#include "chain/sync/task_deps.hpp"

#include "config/pool_config.hpp"
#include "db/query.hpp"
#include "frame/log.hpp"
#include "models/pool_tables.hpp"

namespace jox::chain::sync {

namespace {
// The published handle is owned by the process; it is never released.
std::shared_ptr<db::Database> published_database() {
    return std::shared_ptr<db::Database>(&db::DB(), [](db::Database*) {});
}
}  // namespace

TaskDeps default_task_deps() {
    TaskDeps deps;
    deps.db = published_database();
    deps.daemon = std::make_shared<const storage::DaemonClient>();
    deps.read_config = [] { return config::read_config(); };
    return deps;
}

bool pool_registered(db::Database& db) {
    auto count = db::Query<models::MPAsset>(db).count();
    if (!count) {
        log::error("Failed to read the pool's registration", {{"error", count.message()}});
        return false;
    }
    return *count > 0;
}

}  // namespace jox::chain::sync
