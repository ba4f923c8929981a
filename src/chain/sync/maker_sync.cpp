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
    row.Eigenvalues = std::string(kPoolEigenvalues);
    if (rows.empty()) return row;
    const MakerRespItem& last = rows.back();  // the last row read is the one kept
    row.Miner = last.miner;
    row.CurrentRate = last.current_rate;
    row.MinerRate = last.miner_rate;
    row.TotalWeight = last.total_weight;
    row.BenchmarkStakeRate = last.benchmark_stake_rate;
    return row;
}

bool same_values(const StakeMarkerEntity& a, const StakeMarkerEntity& b) {
    return a.Miner == b.Miner && a.CurrentRate == b.CurrentRate && a.MinerRate == b.MinerRate &&
           a.TotalWeight == b.TotalWeight && a.BenchmarkStakeRate == b.BenchmarkStakeRate;
}

}  // namespace

void UpdateMaker(const TaskDeps& deps, const AccountInfo& account) {
    db::Database& db = *deps.db;
    if (!pool_registered(db)) return;
    auto rows = account.GetQUVMaker();
    if (!rows) return;
    StakeMarkerEntity wanted = wanted_row(*rows);

    auto stored = db::Query<StakeMarkerEntity>(db).where_eq("eigenvalues", wanted.Eigenvalues).first();
    if (!stored) {
        if (stored.message() != db::kRecordNotFound) {
            log::error("Failed to read StakeMarkerEntity", {{"error", stored.message()}});
            return;
        }
        (void)db::create(db, wanted);  // a failed creation is repeated by the next run
        return;
    }
    // Nothing read (or an account without a maker row): keep the stored figures.
    if (rows->empty() || same_values(*stored, wanted)) return;
    auto updated = db::Query<StakeMarkerEntity>(db).where_eq("eigenvalues", wanted.Eigenvalues).update(wanted);
    if (!updated) log::info(fmt::format("Update StakeMarkerEntity failed:{}", updated.message()));
}

}  // namespace jox::chain::sync
