#include "chain/sync/maker_sync.hpp"

#include <fmt/format.h>

#include "db/query.hpp"
#include "frame/log.hpp"
#include "models/chain_tables.hpp"

namespace jox::chain::sync {
namespace {

using models::StakeMarkerEntity;

StakeMarkerEntity wanted_row(const std::vector<MakerRespItem>& rows) {
    StakeMarkerEntity row;
    row.eigenvalues = std::string(kPoolEigenvalues);
    if (rows.empty()) return row;
    const MakerRespItem& last = rows.back();  // the last row read is the one kept
    row.miner = last.miner;
    row.current_rate = last.current_rate;
    row.miner_rate = last.miner_rate;
    row.total_weight = last.total_weight;
    row.benchmark_stake_rate = last.benchmark_stake_rate;
    return row;
}

bool same_values(const StakeMarkerEntity& a, const StakeMarkerEntity& b) {
    return a.miner == b.miner && a.current_rate == b.current_rate && a.miner_rate == b.miner_rate &&
           a.total_weight == b.total_weight && a.benchmark_stake_rate == b.benchmark_stake_rate;
}

// The non-empty figures of `wanted` other than the stake rate, with the stored row's updated_at.
std::vector<std::pair<std::string_view, db::Value>> figures_keeping_time(const StakeMarkerEntity& wanted,
                                                                         const StakeMarkerEntity& stored) {
    std::vector<std::pair<std::string_view, db::Value>> sets;
    const std::pair<std::string_view, const std::string*> figures[] = {{"miner", &wanted.miner},
                                                                       {"current_rate", &wanted.current_rate},
                                                                       {"miner_rate", &wanted.miner_rate},
                                                                       {"total_weight", &wanted.total_weight}};
    for (const auto& [column, value] : figures)
        if (!value->empty()) sets.emplace_back(column, *value);
    sets.emplace_back("updated_at", stored.updated_at.to_sql());
    return sets;
}

}  // namespace

void update_maker(const TaskDeps& deps, const AccountInfo& account) {
    db::Database& db = *deps.db;
    if (!pool_registered(db)) return;
    auto rows = account.get_quv_maker();
    if (!rows) return;
    StakeMarkerEntity wanted = wanted_row(*rows);

    auto stored = db::Query<StakeMarkerEntity>(db).where_eq("eigenvalues", wanted.eigenvalues).first();
    if (!stored) {
        if (!db::is_not_found(stored.error())) {
            log::error("Failed to read StakeMarkerEntity", {{"error", stored.message()}});
            return;
        }
        (void)db::create(db, wanted);  // a failed creation is repeated by the next run
        return;
    }
    // Nothing read (or an account without a maker row): keep the stored figures.
    if (rows->empty() || same_values(*stored, wanted)) return;
    auto query = db::Query<StakeMarkerEntity>(db).where_eq("eigenvalues", wanted.eigenvalues);
    // updated_at marks the last change of the stake rate (the custom rate may change once in 7 days):
    // a refresh of the other figures keeps it.
    auto updated = wanted.benchmark_stake_rate != stored->benchmark_stake_rate
                       ? query.update(wanted)
                       : query.update_columns(figures_keeping_time(wanted, *stored));
    if (!updated) log::info(fmt::format("Update StakeMarkerEntity failed:{}", updated.message()));
}

}  // namespace jox::chain::sync
