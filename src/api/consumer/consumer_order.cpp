/*
 * Places a storage order on the chain and records it in the database. The bill's deposit ratio and
 * the benchmark price give the amounts to push, and the row is stored last because it needs the
 * transaction id.
 */
#include "api/consumer/consumer_order.hpp"

#include <cmath>

#include "api/consumer/consumer_store.hpp"
#include "api/consumer/order_math.hpp"
#include "api/market/prices.hpp"
#include "api/market/pushes.hpp"
#include "api/provider/token_pushes.hpp"
#include "frame/json.hpp"
#include "models/chain_tables.hpp"

namespace jox::api::consumer {
namespace {

// Stores the PST amount as requested, not the converted text that is pushed to the chain.
Status add_order_row(ConsumerStore& store, const OrderRequestItem& item, const std::string& transaction_id,
                     double total) {
    models::OrderEntity row;
    row.pst = item.pst;
    row.owner = item.owner;
    row.transaction_id = transaction_id;
    row.bill_id = item.bill_id;
    row.all_token = total;
    return store.add_order(row);
}

}  // namespace

web::Answer ConsumerOrder::order(const OrderRequestItem& item) {
    if (auto id = market::canonical_id(item.bill_id, "bill_id"); !id) return web::fail(id.message());
    // NaN needs the isfinite test, because NaN < 0 is false and would pass.
    if (!std::isfinite(item.pst) || item.pst < 0) return web::fail("pst must be a non-negative number");
    // One account object is held for the whole call, so the price and the order go through the
    // same one.
    auto account = services_.account();
    if (account->empty()) return web::fail(std::string(provider::kNoPoolAccount));

    ConsumerStore store(services_.db());
    auto ratio = store.deposit_ratio(item.bill_id);
    if (!ratio) return web::fail_logged("Bill query failed", ratio.error());
    auto reserve = order_reserve(item.pst, market::benchmark_price(*account, services_.pause), *ratio);
    if (!reserve) return web::fail(reserve.message());
    // Tests the converted amount, not item.pst, before anything is pushed.
    if (reserve->pst == "0") return web::fail("pst must come to at least 1 PST");

    auto transaction = provider::transaction_of(
        account->order(item.owner, item.bill_id, kOrderEpoch, reserve->pst, reserve->total));
    if (!transaction) return market::push_failed("Order trx_id is null", transaction.error());
    // Gives an answer only when storing fails; by then the order is already on the chain.
    if (auto failed = provider::store_pushed_row("Order creation failed", *transaction, [&] {
            return add_order_row(store, item, *transaction, reserve->total_value);
        }))
        return *failed;
    return web::ok(Json{{"TransactionID", *transaction}});
}

}  // namespace jox::api::consumer
