#include "models/setup.hpp"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "db/instance_lock.hpp"
#include "db/migrate.hpp"
#include "frame/print_line.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"

namespace jox::models {

namespace {

std::string column_list(const db::Dialect& d, std::initializer_list<std::string_view> names) {
    std::string columns;
    for (std::string_view name : names) columns += (columns.empty() ? "" : ", ") + d.quote(name);
    return columns;
}

// The dashboard's bill totals read an index of their own instead of the wide bill rows. The bill searches and
// lists select by state (and order count) and page through the bill ids in order: their index walks one
// state's bills in that order and tests the order count on the way, and their totals count over it alone.
Status create_bill_indexes(db::Executor& ex) {
    const db::Dialect& d = ex.dialect();
    if (!d.indexes_expressions()) {
        const std::string bill_id = d.quote("bill_id");
        if (auto added = db::add_virtual_key_column(ex, BillEntity::table_name(), kBillIdKeyColumn, bill_id); !added)
            return added;
    }
    const std::string totals = column_list(
        d, {"bill_state", "matched_amount", "unmatched_amount", "bill_dividend", "deleted_at"});
    const std::string search = d.quote("bill_state") + ", " + bill_id_order_key(d) + ", " +
                               column_list(d, {"order_count", "deleted_at"});
    return db::create_indexes(ex, BillEntity::table_name(),
                              {{"idx_quv_bill_totals", totals}, {"idx_quv_bill_search", search}});
}

db::MigrationStep bill_step() {
    db::MigrationStep step = db::step_for<BillEntity>();
    step.engine_indexes = create_bill_indexes;
    return step;
}

}  // namespace

std::vector<db::MigrationStep> pool_and_chain_steps() {
    return {
        db::step_for<AccountEntity>(),               // 1
        db::step_for<MPAsset>(),                     // 2
        db::step_for<MPDetail>(),                    // 3
        db::step_for<StakeEntity>(),                 // 4
        db::step_for<MintEntity>(),                  // 5
        bill_step(),                                 // 6
        db::step_for<OrderEntity>(),                 // 7
        db::step_for<FindQuvOrder>(),                // 8
        db::step_for<MinerEntity>(),                 // 9
        db::step_for<StakeMarkerEntity>(),           // 10
        db::step_for<OrderEntity>(),                 // 11
        db::step_for<FindSellingOrder>(),            // 12
        db::step_for<MinerSpaceDistribute>(),        // 13
        db::step_for<MerkleEntity>(),                // 14
        db::step_for<ChallengeEntity>(),             // 15
        db::step_for<ChallengeRespEntity>(),         // 16
        db::step_for<ArbitrationEntity>(),           // 17
        db::step_for<ArbitrationCutMerkleEntity>(),  // 18
        db::step_for<ChainInfo>(),                   // 19
        db::step_for<BurnEntity>(),                  // 20
        db::step_for<Balance>(),                     // 21
    };
}

db::PoolLimits service_pool_limits() { return db::PoolLimits{10, 100, std::chrono::seconds{3600}}; }

Status setup_database(const config::DataSourceConfig& source, const std::vector<db::MigrationStep>& later_steps) {
    auto spec = db::connect_spec(source);
    auto opened = spec ? db::open_database(*spec) : Result<std::shared_ptr<db::Database>>(spec.error());
    if (!opened) {
        log::print_line("Open database failed " + opened.message());
        return make_error("Open database failed: " + opened.message());
    }
    // Before anything is written: a second process over the same database stops here.
    if (auto locked = db::hold_database_lock(*spec); !locked) return locked;
    db::publish_database(*opened);
    std::vector<db::MigrationStep> steps = pool_and_chain_steps();
    steps.insert(steps.end(), later_steps.begin(), later_steps.end());
    if (auto st = db::migrate_all(**opened, steps); !st) return st;
    (*opened)->set_pool_limits(service_pool_limits());
    return {};
}

}  // namespace jox::models
