#include "profit/store_setup.hpp"

#include "models/setup.hpp"
#include "profit/store_tables.hpp"

namespace jox::profit {

std::vector<db::MigrationStep> profit_migration_steps() {
    return {db::step_for<OrderContributionRatio>(), db::step_for<Income>(), db::step_for<Payout>()};
}

Status setup_database(const config::DataSourceConfig& source) {
    return models::setup_database(source, profit_migration_steps());
}

}  // namespace jox::profit
