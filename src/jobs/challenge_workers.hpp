#pragma once
// The challenge workers: three threads that take order ids from the challenge queue and run the
// challenge task of each with the current chain-account object. One order is handled by at
// most one worker at a time; an id taken while its order is in hand elsewhere is dropped (the challenge
// loop queues it again). A task that throws is logged and the worker goes on.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chain/sync/challenge_queue.hpp"
#include "chain/sync/task_deps.hpp"
#include "service/services.hpp"

namespace jox::jobs {

inline constexpr int kChallengeWorkerCount = 3;

class ChallengeWorkers {
public:
    using Task = std::function<void(const std::string& order_id)>;

    ChallengeWorkers(chain::sync::ChallengeQueue& queue, Task task, int count = kChallengeWorkerCount);
    ~ChallengeWorkers();
    ChallengeWorkers(const ChallengeWorkers&) = delete;
    ChallengeWorkers& operator=(const ChallengeWorkers&) = delete;

    void start();
    // Ends every worker after its task under way and joins them.
    void stop();

private:
    void work();

    chain::sync::ChallengeQueue& queue_;
    Task task_;
    int count_;
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> threads_;
};

// The challenge task over the given dependencies with the chain-account object `account` reads at each call.
ChallengeWorkers::Task challenge_task(chain::sync::TaskDeps deps, service::ChainAccountSource account);

}  // namespace jox::jobs
