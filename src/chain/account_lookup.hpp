#pragma once
// The chain-account check: a named account exists on the chain. It proves something only through a
// loaded pool account (whose lookup otherwise answers an empty record).
#include <string>

#include "chain/account_info.hpp"
#include "frame/result.hpp"

namespace jox::chain {

// Unavailable while `pool` is null or holds no pool account; not found when the chain does not know
// the account; the lookup's own error when it fails.
Status look_up_account(const AccountInfo* pool, const std::string& account_name);

}  // namespace jox::chain
