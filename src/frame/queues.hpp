#pragma once
// The four process-wide work queues through which the background tasks hand work to each other.
#include <cstdint>
#include <string>

#include "frame/bounded_queue.hpp"
#include "frame/decimal.hpp"

namespace jox::frame {

// A paid miner's accumulated payout, announced after an order's payouts are written.
struct MinerProfit {
    int64_t miner_id = 0;         // id of the miner's miner_config row
    Decimal accumulative_profit;  // sum of all the miner's payouts
};

inline constexpr std::size_t kQueueCapacity = 1024;

struct WorkQueues {
    BoundedQueue<int64_t> orders_to_sync_assets_record{kQueueCapacity};       // order ids to sync asset records for
    BoundedQueue<int64_t> order_ids_to_update_miner_profits{kQueueCapacity};  // order ids whose payouts to update
    BoundedQueue<std::string> sync_challenge_record{kQueueCapacity};     // order ids (text) to answer challenges of
    BoundedQueue<MinerProfit> miner_ids_profit_updated{kQueueCapacity};  // offered with try_push only
};

// The one set of queues of the process, created on first use and never destroyed.
WorkQueues& queues();

}  // namespace jox::frame
