#pragma once
// The chain-info task: keeps a snapshot of the chain node's general state in `chain_info` and the pool's
// `chain_status` ("active" or "inactive") in step with whether the chain can be reached and moves on.
#include <cstdint>
#include <string>
#include <string_view>

#include "chain/sync/task_deps.hpp"
#include "frame/json.hpp"
#include "frame/result.hpp"
#include "models/pool_tables.hpp"

namespace jox::chain::sync {

inline constexpr int kChainInfoTries = 3;
inline constexpr std::string_view kChainActive = "active";
inline constexpr std::string_view kChainInactive = "inactive";

// The node's general information, as a `chain_info` row. Integers are accepted as JSON numbers or as
// decimal texts (nodes write large 64-bit values as texts); other keys are ignored.
Result<models::ChainInfo> decode_chain_info(const SortedJson& answer);

void update_chain(const TaskDeps& deps);

// Sets `chain_status` on every live `miner_pool_detail` row.
void set_chain_status(db::Database& db, std::string_view status);

}  // namespace jox::chain::sync
