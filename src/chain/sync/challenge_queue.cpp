/*
 * Keeps waiting ids and ids in hand in two sets under one mutex beside the queue; a worker calls
 * take, then claim, then release when done.
 */
#include "chain/sync/challenge_queue.hpp"

namespace jox::chain::sync {

void ChallengeQueue::offer(const std::string& order_id) {
    if (order_id.empty()) return;
    {
        std::lock_guard lock(mutex_);
        if (!waiting_.insert(order_id).second) return;
    }
    // Pushed outside the lock: a push can block on a full queue, and workers need the mutex to
    // claim and release before they take again.
    queue_.push(order_id);
}

std::string ChallengeQueue::take() {
    std::string order_id = queue_.pop();
    std::lock_guard lock(mutex_);
    waiting_.erase(order_id);
    return order_id;
}

void ChallengeQueue::wake() { queue_.push(std::string()); }

bool ChallengeQueue::claim(const std::string& order_id) {
    std::lock_guard lock(mutex_);
    return in_hand_.insert(order_id).second;
}

void ChallengeQueue::release(const std::string& order_id) {
    std::lock_guard lock(mutex_);
    in_hand_.erase(order_id);
}

std::size_t ChallengeQueue::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

}  // namespace jox::chain::sync
