#pragma once
// The challenge queue as the challenge loop and the challenge workers use it: an
// order id that is still waiting in the queue is not queued a second time, and an order is handled by
// at most one worker at a time.
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "frame/bounded_queue.hpp"

namespace jox::chain::sync {

class ChallengeQueue {
public:
    explicit ChallengeQueue(frame::BoundedQueue<std::string>& queue) : queue_(queue) {}

    // Queues the order id unless it is already waiting; waits while the queue is full.
    void offer(const std::string& order_id);
    // Waits for the next order id. An empty id is a wake-up call, not an order.
    std::string take();
    // Wakes one waiting taker with an empty id (used to stop workers).
    void wake();

    // Marks the order as being handled; false when another worker handles it now.
    bool claim(const std::string& order_id);
    void release(const std::string& order_id);

    std::size_t waiting() const;

private:
    frame::BoundedQueue<std::string>& queue_;
    mutable std::mutex mutex_;
    std::set<std::string> waiting_;
    std::set<std::string> in_hand_;
};

}  // namespace jox::chain::sync
