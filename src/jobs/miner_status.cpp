/*
 * Probes the servers of the object-storage miners one after another and writes the outcome to each
 * miner's status column. Because the probes run in sequence, a slow server delays the miners after
 * it and lengthens the pass. The counts returned cover just the miners that were probed.
 */
#include "jobs/miner_status.hpp"

#include <vector>

#include "db/query.hpp"
#include "frame/log.hpp"

namespace jox::jobs {
namespace {

constexpr char kObjectStorageMiner[] = "s3";

// Selects what the pass needs: the id for the update, the type for the filter and the three fields
// probe_address reads. A new use of another field has to add its column here.
Result<std::vector<models::MinerEntity>> read_miners(db::Database& db) {
    return db::Query<models::MinerEntity>(db)
        .select({"id", "ipaddress", "port", "address", "miner_type"})
        .order_by("id", true)
        .find();
}

}  // namespace

// A stored address is used exactly as it stands, so it has to bring its own scheme; ipaddress and
// port matter only when it is empty.
std::string probe_address(const models::MinerEntity& miner) {
    if (!miner.address.empty()) return miner.address;
    return "http://" + miner.ipaddress + ":" + std::to_string(miner.port);
}

MinerStatusCount update_miner(db::Database& db, const StorageProbe& probe) {
    MinerStatusCount count;
    auto miners = read_miners(db);
    if (!miners) {
        count.read_failed = true;
        return count;
    }
    for (const auto& miner : *miners) {
        if (miner.miner_type != kObjectStorageMiner) continue;
        // Only success or failure of the probe is kept; the reason for a failure is not logged
        // here.
        const bool alive = static_cast<bool>(probe(probe_address(miner)));
        // The status is written on each pass, even when it has not changed, and touches the one
        // column of the one row.
        auto updated = db::Query<models::MinerEntity>(db)
                           .where_eq("id", miner.id)
                           .update_column("status", std::string(alive ? kMinerActive : kMinerInactive));
        if (!updated) {
            // The miner counts as failed and not as active or inactive, so the three add up to the
            // miners probed.
            ++count.failed;
            log::error("Failed to change miner status" + updated.message());
            continue;
        }
        ++(alive ? count.active : count.inactive);
    }
    return count;
}

}  // namespace jox::jobs
