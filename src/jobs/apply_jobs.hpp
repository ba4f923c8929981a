#pragma once
// The background tasks of one service graph, owned by whoever builds the graph (start-up, tests): the
// chain start-up with its synchronisation loops, the challenge workers and the background jobs, all over
// the services they were built from.
#include <memory>

#include "chain/sync/challenge_queue.hpp"
#include "chain/sync/init_chain.hpp"
#include "chain/sync/task_deps.hpp"
#include "frame/result.hpp"
#include "jobs/background_jobs.hpp"
#include "jobs/challenge_workers.hpp"
#include "service/services.hpp"

namespace jox::jobs {

// The synchronisation tasks' dependencies, taken from the service's.
chain::sync::TaskDeps task_deps(const service::Services& services);

// The chain start-up over the service's dependencies, its challenges queued on `queue` and its
// chain-account object put in the services' slot; its loops run on the schedule's clock
// (frame/schedule_clock.hpp).
chain::sync::StartOptions chain_start_options(const service::Services& services, chain::sync::ChallengeQueue& queue);

class JobSet {
public:
    // Builds the tasks; nothing runs before start_chain() and start().
    explicit JobSet(service::Services services);
    ~JobSet();
    JobSet(const JobSet&) = delete;
    JobSet& operator=(const JobSet&) = delete;

    // The chain start-up (see chain::sync::ChainStarter::start); a failure is also logged here.
    Status start_chain();
    // Starts the challenge workers, then the queue workers (order sync, payouts), the per-minute order
    // job and the miner-status and incentive loops, and returns at once. Later calls do nothing.
    void start();
    // Stops the synchronisation loops, the challenge workers and the background jobs.
    void stop();

    chain::sync::ChainStarter& chain_starter() { return starter_; }

private:
    service::Services services_;
    chain::sync::ChallengeQueue challenges_;
    chain::sync::ChainStarter starter_;
    ChallengeWorkers challenge_workers_;
    std::unique_ptr<BackgroundJobs> jobs_;  // made by start()
};

}  // namespace jox::jobs
