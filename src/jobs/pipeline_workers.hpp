#pragma once
// The profit pipeline's queue workers: three order-sync workers (asset-record sync of one order each)
// and one payout worker.
#include <cstdint>

#include "jobs/queue_workers.hpp"
#include "profit/pipeline.hpp"
#include "service/services.hpp"

namespace jox::jobs {

inline constexpr int kOrderSyncWorkerCount = 3;
inline constexpr int kPayoutWorkerCount = 1;

// The order-sync step for one queued order id; failures are logged, never thrown.
QueueWorkers<int64_t>::Task order_sync_task(const service::Services& services, profit::IndexerLink indexer);
// The payout step for one queued order id; failures are logged, never thrown.
QueueWorkers<int64_t>::Task payout_task(const service::Services& services);

}  // namespace jox::jobs
