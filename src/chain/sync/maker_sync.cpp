/*
 * Copies the maker figures from the chain into one database row, found by the fixed eigenvalues
 * text. A run reads the chain first, reduces what it read to one wanted row and then creates,
 * updates or leaves the stored one. No state is kept between runs, so each compares afresh.
 */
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
    // No rows give a row with only the key set; update_maker uses it to create a missing row but
    // never to overwrite a stored one.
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
    // The key is left out of the comparison because the stored row was selected by it.
    return a.miner == b.miner && a.current_rate == b.current_rate && a.miner_rate == b.miner_rate &&
           a.total_weight == b.total_weight && a.benchmark_stake_rate == b.benchmark_stake_rate;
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
        // Only "not found" leads to a creation: after another read error the row may well exist,
        // and creating it could make a duplicate.
        if (!db::is_not_found(stored.error())) {
            log::error("Failed to read StakeMarkerEntity", {{"error", stored.message()}});
            return;
        }
        (void)db::create(db, wanted);  // a failed creation is repeated by the next run
        return;
    }
    // Nothing read (or an account without a maker row): keep the stored figures.
    if (rows->empty() || same_values(*stored, wanted)) return;
    auto updated = db::Query<StakeMarkerEntity>(db).where_eq("eigenvalues", wanted.eigenvalues).update(wanted);
    if (!updated) log::info(fmt::format("Update StakeMarkerEntity failed:{}", updated.message()));
}

}  // namespace jox::chain::sync
