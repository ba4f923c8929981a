#pragma once
// The steps of the profit pipeline as the background jobs call them, each for one order id over the
// service's dependencies:
//   per minute:        insert_order_ratios       (the order's contribution ratios, once)
//   order-sync worker: sync_order_assets_record  (claim, hand-off to the payout queue, income records)
//   payout worker:     update_miner_profits_by_order_id
#include <cstdint>
#include <string>

#include "frame/result.hpp"
#include "profit/order_asset_source.hpp"
#include "service/services.hpp"

namespace jox::profit {

// How a sync pass reaches the history indexer.
struct IndexerLink {
    std::string order_asset_api;  // the endpoint of the order-asset query
    GraphqlPost post;
    frame::Pause sleep;  // the pauses between retries and between claim attempts
};

// The endpoint `order_asset_api` (the services' setting "orderAssetApi"), the outbound transfer and real
// pauses.
IndexerLink indexer_link(std::string order_asset_api);

Status insert_order_ratios(const service::Services& services, int64_t order_id);

// While a pass runs for an order, another request for the same order is dropped (success, nothing done).
Status sync_order_assets_record(const service::Services& services, int64_t order_id, const IndexerLink& indexer);

Status update_miner_profits_by_order_id(const service::Services& services, int64_t order_id);

}  // namespace jox::profit
