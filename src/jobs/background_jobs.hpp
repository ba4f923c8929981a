#pragma once
// Every background task of the profit pipeline and the two status loops, started together and stopped
// together:
//   3 order-sync workers   order-sync queue  -> asset-record sync of the order
//   1 payout worker        payout queue      -> payouts of the order
//   the order job          second 0 of every minute: ratios of every selling order, ids onto the order-sync queue
//   the miner-status loop  every 60 s: object-storage miners probed, status set
//   the incentive loop     every 600 s: bills' incentive records booked into incomes
#include <chrono>
#include <memory>

#include "chain/sync/ticker_loop.hpp"
#include "jobs/add_orders.hpp"
#include "jobs/incentive_pass.hpp"
#include "jobs/miner_status.hpp"
#include "jobs/minute_cron.hpp"
#include "jobs/pipeline_workers.hpp"
#include "jobs/queue_workers.hpp"
#include "profit/pipeline.hpp"
#include "service/services.hpp"

namespace jox::jobs {

inline constexpr std::chrono::seconds kMinerStatusPeriod{60};
inline constexpr std::chrono::seconds kIncentivePeriod{600};

struct JobsOptions {
    WallClock wall_clock;               // the order job's minutes
    chain::sync::LoopClock loop_clock;  // the two loops' periods
    std::chrono::milliseconds miner_status_period = kMinerStatusPeriod;
    std::chrono::milliseconds incentive_period = kIncentivePeriod;
    profit::IndexerLink indexer;  // how the order-sync workers reach the history indexer
    RatioStep ratios;             // empty: the pipeline's ratio step
    StorageProbe probe;           // how miners' servers are probed
    IncentiveRecordSource incentive_records;
};

// The process's options: real clocks (or the sped-up clock of frame/schedule_clock.hpp), the indexer
// link of the server settings, the services' shared probe and the chain account's incentive records.
JobsOptions process_jobs_options(const service::Services& services);

class BackgroundJobs {
public:
    BackgroundJobs(service::Services services, JobsOptions options);
    ~BackgroundJobs();
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;

    // Starts every task and returns at once.
    void start();
    // Stops the producers first, then the workers, and joins every thread.
    void stop();

    const MinuteCron& order_job() const { return order_job_; }
    uint64_t miner_status_runs() const { return miner_status_.runs(); }
    uint64_t incentive_runs() const { return incentive_.runs(); }

private:
    service::Services services_;
    JobsOptions options_;
    QueueWorkers<int64_t> order_sync_;
    QueueWorkers<int64_t> payout_;
    MinuteCron order_job_;
    chain::sync::TickerLoop miner_status_;
    chain::sync::TickerLoop incentive_;
};

}  // namespace jox::jobs
