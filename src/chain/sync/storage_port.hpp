#pragma once
// The storage service's chain port over the service's chain-account object. It lives on the chain side,
// which depends on storage, so that storage never reaches the chain.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "chain/account_info.hpp"
#include "chain/sync/pending_push.hpp"
#include "storage/chain_port.hpp"

namespace jox::chain::sync {

// Each call reads the current chain-account object from `account` (the service's chain-account source),
// so a key upload that replaces it takes effect on the next call.
inline storage::ChainPort live_storage_port(std::function<std::shared_ptr<const AccountInfo>()> account) {
    storage::ChainPort port;
    port.get_order_account = [account](std::string_view name) -> Result<storage::ChainAccount> {
        auto found = account()->get_order_account(name);
        if (!found) return found.error();
        storage::ChainAccount out;
        out.account_name = found->account_name;
        for (const auto& p : found->permissions) {
            storage::ChainAccount::Permission perm{p.perm_name, {}};
            for (const auto& k : p.required_auth.keys) perm.keys.push_back(k.key);
            out.permissions.push_back(std::move(perm));
        }
        return out;
    };
    port.add_merkle = [account](int64_t order_id, std::string_view root, int64_t blocks) {
        return account()->add_merkle(order_id, root, blocks);
    };
    port.settle_merkle = [account](const std::string& transaction_id, int64_t order_id, std::string_view root,
                                   db::Timestamp recorded_at) {
        auto current = account();
        const Seconds read_at = system_now();
        std::optional<bool> on_chain;
        if (auto challenges = current->get_challenge(std::to_string(order_id))) {
            on_chain = false;
            for (const auto& c : *challenges) on_chain = *on_chain || c.merkle_root == root;
        }
        return settle_pending_push(*current, transaction_id, recorded_at, read_at, on_chain);
    };
    port.pool_account_name = [account] { return account()->account_name; };
    return port;
}

}  // namespace jox::chain::sync
