/*
 * Wires the services' database, queues, account and configuration into the classes that do the
 * work, for one order id per call. No state is kept here between calls: the steps share data
 * through the database, and the payout queue handed to the sync step carries order ids on to the
 * payout step.
 */
#include "profit/pipeline.hpp"

#include <utility>

#include "config/pool_config.hpp"
#include "frame/log.hpp"
#include "profit/income_service.hpp"
#include "profit/order_ratios.hpp"
#include "profit/payout_service.hpp"

namespace jox::profit {

IndexerLink indexer_link(std::string order_asset_api) {
    return IndexerLink{std::move(order_asset_api), outbound_graphql_post(), frame::real_pause};
}

Status insert_order_ratios(const service::Services& services, int64_t order_id) {
    return insert_order_ratios(services.db(), order_id);
}

Status sync_order_assets_record(const service::Services& services, int64_t order_id, const IndexerLink& indexer) {
    // The claim is held in a local until the function returns, so it covers the whole pass.
    auto running = services.orders_in_flight->try_claim(order_id);
    if (!running) {
        log::debug("order sync already running, request dropped", {{"orderId", std::to_string(order_id)}});
        return {};
    }
    // Fetched once, so the account name and the order lookups come from the same account object.
    const auto account = services.account();
    SyncLinks links{
        [account](uint64_t id) { return account->get_claim_order(id); },
        account->account_name,
        OrderAssetSource(indexer.order_asset_api, indexer.post, indexer.sleep),
        &services.work_queues().order_ids_to_update_miner_profits,
        indexer.sleep,
    };
    return IncomeService(services.db(), std::move(links)).sync_order_assets_record(order_id);
}

Status update_miner_profits_by_order_id(const service::Services& services, int64_t order_id) {
    // The configuration is read when the factor is called. Capturing services by reference is
    // enough because the PayoutService lives only within this call.
    ProceedFactorSource factor = [&services]() -> Result<Decimal> {
        auto config = services.read_config();
        if (!config) return config.error();
        return proceed_factor(*config);
    };
    return PayoutService(services.db(), factor, services.work_queues().miner_ids_profit_updated)
        .update_miner_profits_by_order_id(order_id);
}

}  // namespace jox::profit
