/*
 * Computes what each miner earns from an order and keeps the payouts table in step with it. The
 * update gathers income, factor and ratios first, then writes one payout per ratio, and only then
 * announces the miners' new totals. The remaining public methods pass their arguments straight to
 * the payouts store.
 */
#include "profit/payout_service.hpp"

#include <fmt/format.h>

#include "db/query_parts.hpp"
#include "frame/log.hpp"

namespace jox::profit {

PayoutService::PayoutService(db::Database& db, ProceedFactorSource factor,
                             frame::BoundedQueue<frame::MinerProfit>& profits)
    : db_(db), payouts_(new_payouts_store(db)), factor_(std::move(factor)), profits_(&profits) {}

// Leaves factor_ empty and profits_ null; the update step checks for the empty factor and returns
// an error.
PayoutService::PayoutService(db::Database& db) : db_(db), payouts_(new_payouts_store(db)) {}

Result<Payout> PayoutService::get_payout(const Payout& filter) const { return payouts_->get_payout(filter); }

Status PayoutService::insert_payout(Payout& payout) const { return payouts_->insert_payout(payout); }

Result<Page<Payout>> PayoutService::list_payout(const Payout& filter, db::Timestamp from, db::Timestamp to,
                                                int64_t offset, int64_t limit) const {
    return payouts_->list_payout(filter, from, to, offset, limit);
}

Result<Decimal> PayoutService::sum_payout(const Payout& filter, db::Timestamp from, db::Timestamp to) const {
    return payouts_->sum_payout_quantity(filter, from, to);
}

Status PayoutService::update_payout_quantity(const Payout& filter, const Decimal& quantity) const {
    return payouts_->update_payout_quantity(filter, quantity);
}

// The two empty timestamps set no bounds, so this is the order's income over all time.
Result<Decimal> PayoutService::order_income(int64_t order_id) const {
    Income filter;
    filter.order_id = order_id;
    return new_incomes_store(db_)->sum_income_quantity(filter, {}, {});
}

Status PayoutService::update_miner_profits_by_order_id(int64_t order_id) const {
    if (order_id <= 0) return make_error(fmt::format("no payouts for order id {}", order_id));
    if (!factor_) return make_error("payout service has no proceed rate");
    log::debug("updating payouts", {{"orderId", std::to_string(order_id)}});
    auto income = order_income(order_id);
    if (!income) return income.error();
    // Read once per pass, so all payouts written for the order in this pass use the same rate.
    auto factor = factor_();
    if (!factor) return factor.error();

    OrderContributionRatio of_order;
    of_order.order_id = order_id;
    auto ratios = new_order_contribution_ratio_store(db_)->list_order_contribution_ratio(of_order);
    if (!ratios) return ratios.error();
    if (ratios->empty()) return make_error(fmt::format("no ratio record found, skip this orderId: {}", order_id));
    Decimal sum;
    for (const auto& r : *ratios) sum += r.ratio;
    // A sum above 1 would pay out more than the order earned. A sum below 1 is accepted, and the
    // missing part is paid to nobody.
    if (sum > Decimal(1)) return make_error(fmt::format("sum ratio > 1, OrderId {}", order_id));

    log::debug("order income", {{"orderId", std::to_string(order_id)}, {"orderTotalIncome", income->to_string()}});
    std::vector<int64_t> paid;
    for (const auto& ratio : *ratios) {
        // An income of 200, a ratio of 0.25 and a factor of 0.5 give 25. The income is the total
        // so far, so the result replaces the earlier quantity and is not added to it; a repeated
        // pass over unchanged data gives the same payouts.
        const Decimal quantity = *income * ratio.ratio * *factor;
        // A failure here ends the pass before any miner is announced. Payouts written earlier in
        // the loop are not undone by this method, and a later pass sets them again.
        if (auto written = write_payout(ratio, quantity); !written) return written;
        paid.push_back(ratio.user_id);
    }
    for (int64_t miner : paid)
        if (auto announced = announce(miner); !announced) return announced;
    return {};
}

// One payout per (bill, order, miner): the first pass inserts it, later passes set its quantity.
Status PayoutService::write_payout(const OrderContributionRatio& ratio, const Decimal& quantity) const {
    // Only the three ids are set, since each non-zero field of a filter becomes a condition;
    // adding the quantity here would make the lookup miss the row once the income changes.
    Payout key;
    key.bill_id = ratio.bill_id;
    key.order_id = ratio.order_id;
    key.user_id = ratio.user_id;
    auto found = payouts_->get_payout(key);
    if (found) return payouts_->update_payout_quantity(key, quantity);
    // Only a missing row leads to an insert; another database error must not be taken for absence.
    if (!db::is_not_found(found.error())) return found.error();
    Payout row = key;
    // The ratio and its id are stored with the first insert only, as later passes change nothing
    // but the quantity.
    row.ratio_id = ratio.id;
    row.ratio = ratio.ratio;
    row.quantity = quantity;
    row.quantity_type = "QUV";
    auto inserted = payouts_->insert_payout_if_absent(row);
    if (!inserted) {
        log::error("InsertPayout failed", {{"orderId", std::to_string(ratio.order_id)}, {"error", inserted.message()}});
        return inserted.error();
    }
    // Written meanwhile by another writer: the row exists now, so set its quantity.
    if (!*inserted) return payouts_->update_payout_quantity(key, quantity);
    return {};
}

// The miner's earnings from every order and its award, offered without waiting (dropped when full).
Status PayoutService::announce(int64_t miner_id) const {
    Payout of_miner;
    of_miner.user_id = miner_id;
    auto total = payouts_->sum_payout_quantity(of_miner, {}, {});
    if (!total) return total.error();
    // The message carries the miner's full total and not the change, so a later one makes up for
    // one that was dropped.
    if (profits_) profits_->try_push(frame::MinerProfit{miner_id, *total});
    return {};
}

}  // namespace jox::profit
