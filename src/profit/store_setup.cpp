/*
 * Builds the migration steps of the profit tables and passes them to the models' set-up, which
 * runs start-up's database work.
 */
#include "profit/store_setup.hpp"

#include "models/setup.hpp"
#include "profit/store.hpp"
#include "profit/store_tables.hpp"

namespace jox::profit {

std::vector<db::MigrationStep> profit_migration_steps() {
    db::MigrationStep incomes = db::step_for<Income>();
    // Adds the covering indexes for the dashboard's sums to the step's own table description.
    incomes.engine_indexes = create_income_indexes;
    db::MigrationStep payouts = db::step_for<Payout>();
    payouts.engine_indexes = create_payout_indexes;
    return {db::step_for<OrderContributionRatio>(), std::move(incomes), std::move(payouts)};
}

Status setup_database(const config::DataSourceConfig& source) {
    return models::setup_database(source, profit_migration_steps());
}

}  // namespace jox::profit
