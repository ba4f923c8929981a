/*
 * Builds the two tasks that queue workers run on order ids: asset-record sync and payout. Both
 * reject ids below 1 before any database work, then turn a failed status into a log line and
 * return normally. Neither puts a failed id back on its queue.
 */
#include "jobs/pipeline_workers.hpp"

#include <string>

#include <fmt/format.h>

namespace jox::jobs {

// The services are captured by reference and must outlive the returned task; BackgroundJobs passes
// its own member for this. The indexer link is moved into the task.
QueueWorkers<int64_t>::Task order_sync_task(const service::Services& services, profit::IndexerLink indexer) {
    return [&services, indexer = std::move(indexer)](const int64_t& order_id) {
        if (order_id <= 0) {
            // No order has such an id; its rows would match every order's.
            log::error("order id out of range, sync request dropped", {{"orderId", std::to_string(order_id)}});
            return;
        }
        auto status = profit::sync_order_assets_record(services, order_id, indexer);
        if (!status)
            log::error(
                fmt::format("Failed to SyncOrderAssetsRecord with orderId: {}, error: {}", order_id, status.message()));
    };
}

// Holds the services by reference as well, with the same demand on their lifetime.
QueueWorkers<int64_t>::Task payout_task(const service::Services& services) {
    return [&services](const int64_t& order_id) {
        // The lowest id let through is 1; 0 and negative ids are logged and dropped.
        if (order_id <= 0) {
            log::error("order id out of range, payout request dropped", {{"orderId", std::to_string(order_id)}});
            return;
        }
        auto status = profit::update_miner_profits_by_order_id(services, order_id);
        // Logs the message alone, without the order id, so the id shows up only if the message
        // carries it.
        if (!status) log::error(status.message());
    };
}

}  // namespace jox::jobs
