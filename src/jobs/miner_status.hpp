#pragma once
// The miner-status pass: every object-storage miner's server is probed and the miner's status set to
// "active" when it answers, "inactive" when it does not. Miners of other kinds keep their status.
#include <functional>
#include <string>

#include "db/database.hpp"
#include "frame/result.hpp"
#include "models/pool_tables.hpp"
#include "service/services.hpp"

namespace jox::jobs {

inline constexpr char kMinerActive[] = "active";
inline constexpr char kMinerInactive[] = "inactive";

using service::StorageProbe;

struct MinerStatusCount {
    int active = 0;
    int inactive = 0;
    int failed = 0;  // status updates that failed (logged)
    bool read_failed = false;
};

// The address a miner's server is probed at: its address, or "http://<ipaddress>:<port>" without one.
std::string probe_address(const models::MinerEntity& miner);

// One pass over miner_config, highest id first. The deletion flag is not looked at: a deleted miner
// whose server answers is set active and stays deleted.
MinerStatusCount update_miner(db::Database& db, const StorageProbe& probe);

}  // namespace jox::jobs
