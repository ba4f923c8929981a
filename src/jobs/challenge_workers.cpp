/*
 * Runs a fixed number of threads that each take an order id from the shared challenge queue, claim
 * it, run the task and release it. The claim is what keeps two workers off the same order. stop()
 * raises the flag, wakes the queue and joins; the flag is not lowered again, so a stopped set does
 * no more work even if started anew.
 */
#include "jobs/challenge_workers.hpp"

#include <exception>

#include "chain/sync/challenge_sync.hpp"
#include "frame/log.hpp"

namespace jox::jobs {

// A count below 1 becomes 1, so the queue has at least one taker.
ChallengeWorkers::ChallengeWorkers(chain::sync::ChallengeQueue& queue, Task task, int count)
    : queue_(queue), task_(std::move(task)), count_(count < 1 ? 1 : count) {}

ChallengeWorkers::~ChallengeWorkers() { stop(); }

void ChallengeWorkers::start() {
    if (!threads_.empty()) return;
    for (int i = 0; i < count_; ++i) threads_.emplace_back([this] { work(); });
}

void ChallengeWorkers::stop() {
    if (threads_.empty()) return;
    // The flag goes up before the wakes: a worker that returns from take() has to find it set, or
    // it would go back to waiting and the join would hang. There is one wake for each thread.
    stopping_ = true;
    for (size_t i = 0; i < threads_.size(); ++i) queue_.wake();
    for (auto& thread : threads_) thread.join();
    threads_.clear();
}

void ChallengeWorkers::work() {
    while (!stopping_) {
        std::string order_id = queue_.take();
        if (order_id.empty() || stopping_) continue;
        if (!queue_.claim(order_id)) continue;  // another worker has this order in hand
        // An exception that left the thread function would end the whole process, so both handlers
        // stay inside the loop.
        try {
            task_(order_id);
        } catch (const std::exception& e) {
            log::error("challenge task failed", {{"order_id", order_id}, {"error", e.what()}});
        } catch (...) {
            log::error("challenge task failed", {{"order_id", order_id}, {"error", "unknown fault"}});
        }
        // Reached after a failure too; without it the order would stay claimed and its later ids
        // would be dropped.
        queue_.release(order_id);
    }
}

ChallengeWorkers::Task challenge_task(chain::sync::TaskDeps deps, service::ChainAccountSource account) {
    return [deps = std::move(deps), account = std::move(account)](const std::string& order_id) {
        // account() is called for each order, so a replaced account object takes effect from the
        // next order on. What it returns lives until the end of this statement, hence through the
        // whole task.
        chain::sync::run_challenge_task(deps, *account(), order_id);
    };
}

}  // namespace jox::jobs
