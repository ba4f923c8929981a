#pragma once
// What the storage service needs of the chain client, as plain function objects so that the service can
// run against the live chain-account object or a test stand-in.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/time.hpp"
#include "frame/result.hpp"

namespace jox::storage {

// What became of a chain push whose fate was unknown.
enum class PushFate {
    landed,      // it went through
    unknown,     // still unknown: nothing new may be signed for it yet
    not_landed,  // it expired and the chain does not show it: a new push may be signed
};

// The states of a quv_merkle row whose push's fate is unknown, and of one that expired without reaching
// the chain.
inline constexpr std::string_view kUnknownState = "unknown";
inline constexpr std::string_view kExpiredState = "expired";
inline constexpr std::string_view kExpiredFault = "the transaction expired without reaching the chain";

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
    // Pushes addmerkle as the pool account; answers the transaction id (empty when the push failed). A push
    // whose fate is unknown fails with an error whose `subject_id` names its transaction.
    std::function<Result<std::string>(int64_t order_id, std::string_view merkle_root, int64_t data_block_count)>
        add_merkle;
    // Settles an addmerkle push of unknown fate, recorded at `recorded_at`: sent again while the chain client
    // holds it, else told by the order's challenges on the chain.
    std::function<PushFate(const std::string& transaction_id, int64_t order_id, std::string_view merkle_root,
                           db::Timestamp recorded_at)>
        settle_merkle;
    // The pool account's chain name (empty while no pool account is loaded).
    std::function<std::string()> pool_account_name;
};

}  // namespace jox::storage
