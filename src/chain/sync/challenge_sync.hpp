#pragma once
// Challenge handling: the challenge loop queues the orders to look at; a worker then mirrors the chain's
// challenges of one order, submits the order's merkle root when the chain waits for it, answers open
// challenges with the daemon's hash and asks for arbitration with a merkle proof when an answer fails.
#include <cstdint>
#include <string>
#include <string_view>

#include "chain/account_info.hpp"
#include "chain/sync/challenge_queue.hpp"
#include "chain/sync/task_deps.hpp"

namespace jox::chain::sync {

// Challenge states that call for work.
inline constexpr int64_t kChallengeWantsMerkle = 0;
inline constexpr int64_t kChallengeWantsAnswer = 3;
// Failures after which an order (merkle roots) or its answers are left alone.
inline constexpr int64_t kFailureLimit = 3;

// The loop's task: queues every live selling order that may have challenge work.
void update_challenge(const TaskDeps& deps, ChallengeQueue& queue);

// A worker's task for one order id (decimal text).
void run_challenge_task(const TaskDeps& deps, const AccountInfo& account, const std::string& order_id);

// One open challenge to answer.
struct ChallengeAnswer {
    uint64_t order_id = 0;
    int64_t data_id = 0;
    std::string nonce;      // the whole nonce text
    std::string daemon_id;  // the daemon's id of the order
    std::string bill_id;
    std::string hash_data;
    std::string challenge_date;
    std::string challenger;
    std::string pre_merkle_root;
    std::string merkle_root;
};

void answer_challenge(const TaskDeps& deps, const AccountInfo& account, const ChallengeAnswer& challenge);

// True for the text of 64 "0" characters (no previous root).
bool is_zero_root(std::string_view root);

}  // namespace jox::chain::sync
