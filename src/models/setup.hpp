#pragma once
// Database set-up at start-up: open the database of the server settings, publish the handle `db::process_database()`,
// migrate the tables in their fixed order, then apply the pool limits.
#include <vector>

#include "config/server_config.hpp"
#include "db/connect.hpp"
#include "db/migrate.hpp"
#include "frame/result.hpp"

namespace jox::models {

// Migration steps 1 to 21: the pool's and the chain-mirror tables (quv_order twice).
std::vector<db::MigrationStep> pool_and_chain_steps();

// The limits applied after a successful migration: 10 idle, 100 open, connections closed after an hour.
db::PoolLimits service_pool_limits();

// Opens, takes the database's one-process lock (db/instance_lock.hpp) for the rest of the process's life,
// publishes, runs pool_and_chain_steps() and then `later_steps`, and applies the pool limits.
// Fails with "Open database failed: <error>" when the database does not open (standard output gets
// "Open database failed <error>"), with the lock's error naming the database when another process holds
// it, or with the failing migration step; start-up stops on each.
Status setup_database(const config::DataSourceConfig& source, const std::vector<db::MigrationStep>& later_steps);

}  // namespace jox::models
