#pragma once
// The maker task: keeps the pool's market-maker row (`quv_stake_marker`, eigenvalues "206401") in step
// with the chain's maker table.
#include <string_view>

#include "chain/account_info.hpp"
#include "chain/sync/task_deps.hpp"

namespace jox::chain::sync {

inline constexpr std::string_view kPoolEigenvalues = "206401";

void update_maker(const TaskDeps& deps, const AccountInfo& account);

}  // namespace jox::chain::sync
