#pragma once
// What the storage service needs of the chain client, as plain function objects so that the service can
// run against the live chain-account object or a test stand-in.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/result.hpp"

namespace jox::storage {

// The parts of a chain account lookup the service reads.
struct ChainAccount {
    struct Permission {
        std::string perm_name;
        std::vector<std::string> keys;  // `key` of each entry of required_auth.keys, in order
    };
    std::string account_name;
    std::vector<Permission> permissions;
};

struct ChainPort {
    // Looks a buyer account up on the chain (an empty name is looked up all the same).
    std::function<Result<ChainAccount>(std::string_view account_name)> get_order_account;
    // Pushes addmerkle as the pool account; answers the transaction id (empty when the push failed).
    std::function<Result<std::string>(int64_t order_id, std::string_view merkle_root, int64_t data_block_count)>
        add_merkle;
    // The pool account's chain name (empty while no pool account is loaded).
    std::function<std::string()> pool_account_name;
};

}  // namespace jox::storage
