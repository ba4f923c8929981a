#pragma once
// The whole database set-up of start-up: the pool's and chain-mirror tables (steps 1 to 21), then the
// profit tables in the order order_contribution_ratio, incomes, payouts (steps 22 to 24).
#include <vector>

#include "config/server_config.hpp"
#include "db/migrate.hpp"
#include "frame/result.hpp"

namespace jox::profit {

std::vector<db::MigrationStep> profit_migration_steps();

// Opens the database of the settings, publishes `db::process_database()`, runs all 24 steps and applies the pool
// limits. An error here must stop start-up (see models::setup_database for the messages).
Status setup_database(const config::DataSourceConfig& source);

}  // namespace jox::profit
