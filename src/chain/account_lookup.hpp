#pragma once
// The chain-account check: a named account exists on the chain. It proves something only through a
// loaded pool account (whose lookup otherwise answers an empty record).
#include <string>

#include "chain/account_info.hpp"
#include "frame/result.hpp"
#include "frame/retry.hpp"

namespace jox::chain {

// Unavailable while `pool` is null or holds no pool account; not found when the chain does not know
// the account; the lookup's own error when it fails.
Status look_up_account(const AccountInfo* pool, const std::string& account_name);

// The check as the routes make it: up to three lookups, each failure followed by a pause of 100 ms.
Status look_up_account_with_tries(const AccountInfo* pool, const std::string& account_name, const frame::Pause& pause);

}  // namespace jox::chain
