#pragma once
// The storage service's chain port over the process's chain-account object. Header-only so that the
// storage library does not link the chain library; include it where both are linked (start-up).
#include "chain/account_info.hpp"
#include "storage/chain_port.hpp"

namespace jox::storage {

// Each call reads the current chain-account object, so a key upload that replaces it takes effect on
// the next call.
inline ChainPort live_chain_port() {
    ChainPort port;
    port.get_order_account = [](std::string_view name) -> Result<ChainAccount> {
        auto found = chain::current_account()->GetOrderAccount(name);
        if (!found) return found.error();
        ChainAccount out;
        out.account_name = found->account_name;
        for (const auto& p : found->permissions) {
            ChainAccount::Permission perm{p.perm_name, {}};
            for (const auto& k : p.required_auth.keys) perm.keys.push_back(k.key);
            out.permissions.push_back(std::move(perm));
        }
        return out;
    };
    port.add_merkle = [](int64_t order_id, std::string_view root, int64_t blocks) {
        return chain::current_account()->add_merkle(order_id, root, blocks);
    };
    port.pool_account_name = [] { return chain::current_account()->account_name; };
    return port;
}

}  // namespace jox::storage
