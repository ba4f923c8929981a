#include "jobs/challenge_workers.hpp"

#include <exception>

#include "chain/account_info.hpp"
#include "chain/sync/challenge_sync.hpp"
#include "frame/log.hpp"

namespace jox::jobs {

ChallengeWorkers::ChallengeWorkers(chain::sync::ChallengeQueue& queue, Task task, int count)
    : queue_(queue), task_(std::move(task)), count_(count < 1 ? 1 : count) {}

ChallengeWorkers::~ChallengeWorkers() { stop(); }

void ChallengeWorkers::start() {
    if (!threads_.empty()) return;
    for (int i = 0; i < count_; ++i) threads_.emplace_back([this] { work(); });
}

void ChallengeWorkers::stop() {
    if (threads_.empty()) return;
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
        try {
            task_(order_id);
        } catch (const std::exception& e) {
            log::error("challenge task failed", {{"order_id", order_id}, {"error", e.what()}});
        } catch (...) {
            log::error("challenge task failed", {{"order_id", order_id}, {"error", "unknown fault"}});
        }
        queue_.release(order_id);
    }
}

ChallengeWorkers::Task challenge_task(chain::sync::TaskDeps deps) {
    return [deps = std::move(deps)](const std::string& order_id) {
        auto account = chain::current_account();
        chain::sync::ChallengeTask(deps, *account, order_id);
    };
}

void start_challenge_workers() {
    // Built once and never destroyed: the workers live as long as the process.
    static auto* workers = [] {
        auto* w = new ChallengeWorkers(chain::sync::challenge_queue(),
                                       challenge_task(chain::sync::default_task_deps()));
        w->start();
        return w;
    }();
    (void)workers;
}

}  // namespace jox::jobs
