/*
 * Wires the service graph into its background tasks and controls their start and stop. The chain
 * start-up feeds a challenge queue that the challenge workers drain, while the background jobs are
 * created on start(). The JobSet owns the queue and its users, and they refer to it by address.
 */
#include "jobs/apply_jobs.hpp"

#include "frame/log.hpp"
#include "frame/schedule_clock.hpp"

namespace jox::jobs {

// The empty deleter on the database pointer keeps the last task that lets go from destroying it.
chain::sync::TaskDeps task_deps(const service::Services& services) {
    chain::sync::TaskDeps deps;
    // The database is owned by whoever built the services and outlives the tasks.
    deps.db = std::shared_ptr<db::Database>(services.database, [](db::Database*) {});
    deps.daemon = services.daemon;
    deps.read_config = services.read_config;
    deps.http_options = services.http_options;
    deps.pause = services.pause;
    deps.selling_orders = services.selling_orders;
    return deps;
}

chain::sync::StartOptions chain_start_options(const service::Services& services, chain::sync::ChallengeQueue& queue) {
    chain::sync::StartOptions options;
    options.deps = task_deps(services);
    options.queue = &queue;
    options.memo_host = services.settings.memo_host;
    // The closure keeps its own copy of the slot handle, so publishing does not depend on the
    // services reference.
    options.publish = [slot = services.account_slot](std::shared_ptr<const chain::AccountInfo> account) {
        slot->replace(std::move(account));
    };
    // At a speed of 1 or less the timing keeps its default clock.
    if (const double speed = frame::schedule_speed(); speed > 1)
        options.timing.clock = chain::sync::LoopClock{frame::scaled_clock<std::chrono::steady_clock>(speed),
                                                      frame::kScaledClockRecheck};
    return options;
}

// Members are built in declaration order, so the queue exists before the starter and workers that
// use it. The initialisers read services_, because the parameter has been moved from by then.
JobSet::JobSet(service::Services services)
    : services_(std::move(services)),
      challenges_(services_.work_queues().sync_challenge_record),
      starter_(chain_start_options(services_, challenges_)),
      challenge_workers_(challenges_, challenge_task(task_deps(services_), services_.chain_account)) {}

JobSet::~JobSet() { stop(); }

Status JobSet::start_chain() {
    auto started = starter_.start();
    if (!started) log::error("Chain start-up failed", {{"error", started.message()}});
    return started;
}

void JobSet::start() {
    challenge_workers_.start();
    // jobs_ stays set after stop(), so a later start() does not create or restart the background
    // jobs.
    if (jobs_) return;
    jobs_ = std::make_unique<BackgroundJobs>(services_, process_jobs_options(services_));
    jobs_->start();
}

// The destructor calls this again after an explicit stop, and jobs_ is null if start() never ran.
void JobSet::stop() {
    starter_.stop();  // the challenge loop first: it feeds the workers
    challenge_workers_.stop();
    if (jobs_) jobs_->stop();
}

}  // namespace jox::jobs
