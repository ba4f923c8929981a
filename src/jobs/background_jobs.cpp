/*
 * Wires two worker sets, a minute-driven order job and two periodic loops into one object with a
 * single start and stop. The order job feeds the order-sync queue, whose workers sync the assets
 * of each order, while the payout worker drains a queue of its own. The tasks hold `this` or a
 * reference to services_, so services_ and options_ are declared before the workers and outlive
 * their threads.
 */
#include "jobs/background_jobs.hpp"

#include <string>

#include <date/date.h>

#include "frame/log.hpp"
#include "frame/print_line.hpp"
#include "frame/schedule_clock.hpp"

namespace jox::jobs {
namespace {

// Prints the firing's time on standard output and standard error, as an operator watching the process
// expects of every firing.
void print_firing_time(WallTime at) {
    // Flooring to seconds keeps %T from printing fractions of a second.
    const std::string text = date::format("%F %T UTC", std::chrono::floor<std::chrono::seconds>(at));
    log::print_line("time is " + text);
    log::print_error_line(text);
}

}  // namespace

JobsOptions process_jobs_options(const service::Services& services) {
    JobsOptions options;
    options.indexer = profit::indexer_link(services.settings.order_asset_api);
    options.probe = services.probe_storage;
    options.incentive_records = chain_incentive_records(services.chain_account);
    // A speed of 1 or less keeps the default real clocks.
    if (const double speed = frame::schedule_speed(); speed > 1) {
        log::warn("background schedule sped up for tests", {{"speed", std::to_string(speed)}});
        // At speed 60 a minute passes in one real second, yet the scheduler takes the 60 s left on
        // this clock as a real sleep; the recheck that comes with the scaled clock wakes it
        // earlier to read the time again.
        options.wall_clock = WallClock{frame::scaled_clock<std::chrono::system_clock>(speed),
                                       frame::kScaledClockRecheck};
        options.loop_clock = chain::sync::LoopClock{frame::scaled_clock<std::chrono::steady_clock>(speed),
                                                    frame::kScaledClockRecheck};
    }
    return options;
}

BackgroundJobs::BackgroundJobs(service::Services services, JobsOptions options)
    : services_(std::move(services)),
      options_(std::move(options)),
      order_sync_("order sync", services_.work_queues().orders_to_sync_assets_record, kOrderSyncWorkerCount,
                  order_sync_task(services_, options_.indexer)),
      payout_("payout", services_.work_queues().order_ids_to_update_miner_profits, kPayoutWorkerCount,
              payout_task(services_)),
      order_job_(
          "addOrders",
          [this](WallTime at, std::stop_token stop) {
              print_firing_time(at);
              const RatioStep ratios = options_.ratios ? options_.ratios : pipeline_ratio_step(services_);
              add_orders(services_, ratios, std::move(stop));
          },
          options_.wall_clock),
      miner_status_(
          "miner status", "start to cron sync miner state...", options_.miner_status_period,
          [this] { update_miner(services_.db(), options_.probe); }, options_.loop_clock),
      incentive_(
          "incentive", "start to cron incentive...", options_.incentive_period,
          [this] { update_incentive_record(services_.db(), options_.incentive_records); }, options_.loop_clock) {}

BackgroundJobs::~BackgroundJobs() { stop(); }

// The workers start first, so ids queued by the first firing already have takers.
void BackgroundJobs::start() {
    order_sync_.start();
    payout_.start();
    log::print_line("Start run runCronJobs");
    order_job_.start();
    miner_status_.start();
    incentive_.start();
}

// A firing under way may still queue ids while order_job_.stop() waits for it, so the workers run
// until it has ended. A stopping worker does not drain its queue: ids still waiting then are not
// handled.
void BackgroundJobs::stop() {
    order_job_.stop();
    miner_status_.stop();
    incentive_.stop();
    order_sync_.stop();
    payout_.stop();
}

}  // namespace jox::jobs
