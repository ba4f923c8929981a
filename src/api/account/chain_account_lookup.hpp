#pragma once
// The chain account lookup behind the chain-account check: succeeds only when the pool's chain-account
// object is loaded and the chain knows the named account.
#include <functional>
#include <string>

#include "frame/result.hpp"

namespace jox::api::account {

using ChainAccountLookup = std::function<Status(const std::string& account_name)>;

// Looks the account up through the process's current chain-account object.
Status look_up_chain_account(const std::string& account_name);

}  // namespace jox::api::account
