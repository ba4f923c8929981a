/*
 * Fetches the process's current chain-account object anew on each call and passes it to the shared
 * lookup.
 */
#include "api/account/chain_account_lookup.hpp"

#include "chain/account_lookup.hpp"

namespace jox::api::account {

Status look_up_chain_account(const std::string& account_name) {
    return chain::look_up_account(chain::current_account().get(), account_name);
}

}  // namespace jox::api::account
