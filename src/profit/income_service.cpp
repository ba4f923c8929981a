#include "profit/income_service.hpp"

#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "chain/node_error.hpp"
#include "db/query.hpp"
#include "db/time_range.hpp"
#include "frame/log.hpp"
#include "frame/retry.hpp"
#include "models/chain_tables.hpp"
#include "profit/income_buckets.hpp"
#include "profit/store_time.hpp"

namespace jox::profit {
namespace {

// The condition that a block time lies in one bucket, its bounds appended to `bounds`; none for a bucket
// no row can fall in. A bound outside the years the texts can spell is no bound (as text, a year past 9999
// would sort before every stored time). `upper_known` leaves the upper bound out, for a bucket whose rows
// above it were all taken by an earlier condition or left out by the statement's range.
std::optional<std::string> bucket_condition(const std::string& key, const TimeRange& range, bool upper_known,
                                            db::Values& bounds) {
    const db::BoundEffect lower = db::lower_bound_effect(range.from);
    const db::BoundEffect upper = db::upper_bound_effect(range.to);
    if (lower == db::BoundEffect::no_row || upper == db::BoundEffect::no_row) return std::nullopt;
    std::string condition = "1 = 1";
    if (lower == db::BoundEffect::compare) {
        condition += fmt::format(" AND {} >= ?", key);
        bounds.emplace_back(block_time_bound(range.from));
    }
    if (upper == db::BoundEffect::compare && !upper_known) {
        condition += fmt::format(" AND {} < ?", key);
        bounds.emplace_back(block_time_bound(range.to));
    }
    return condition;
}

// The exact sum of the incomes matching the filter in each bucket, in one grouped statement: the rows are
// numbered by bucket in SQL and summed there. Buckets come newest first; while each one ends where the
// one before it starts, a row reaching its condition lies below that start, so one comparison per bucket
// places it (half the comparisons per row of a month grouping).
Result<std::vector<Decimal>> bucket_sums(db::Database& db, const Income& filter,
                                         const std::vector<TimeRangeWithName>& buckets) {
    db::Query<Income> q(db);
    // Newest first: the union of the buckets is [last.from, first.to).
    q.where_example(filter).scope(block_time_range(buckets.back().range.from, buckets.front().range.to));
    const std::string key = block_time_key(q.parts());
    std::string bucket = "CASE";
    db::Values bounds;
    bool upper_known = true;  // the statement's range ends where the first bucket ends
    for (size_t i = 0; i < buckets.size(); ++i) {
        upper_known = upper_known && (i == 0 || buckets[i].range.to == buckets[i - 1].range.from);
        if (auto when = bucket_condition(key, buckets[i].range, upper_known, bounds))
            bucket += fmt::format(" WHEN {} THEN {}", *when, i);
    }
    bucket += " END";
    q.group("1");
    auto rows = q.values(bucket + ", " + q.parts().dialect().decimal_sum(q.col("quantity")), std::move(bounds));
    if (!rows) return rows.error();
    std::vector<Decimal> sums(buckets.size());
    for (const db::Values& cells : *rows) {
        int64_t i = -1;
        if (!db::value_as_int(cells.at(0), i) || i < 0 || static_cast<size_t>(i) >= sums.size()) continue;
        auto quantity = db::decimal_from_value(cells.at(1));
        if (!quantity) return make_error("income quantity: " + quantity.message());
        sums[static_cast<size_t>(i)] = std::move(*quantity);
    }
    return sums;
}

}  // namespace

IncomeService::IncomeService(db::Database& db) : db_(db), incomes_(new_incomes_store(db)) {}

IncomeService::IncomeService(db::Database& db, SyncLinks links)
    : db_(db), incomes_(new_incomes_store(db)), links_(std::move(links)) {}

Status IncomeService::create_income(Income& income) const { return incomes_->create_income(income); }

Status IncomeService::create_incomes(std::vector<Income>& incomes) const { return incomes_->create_incomes(incomes); }

Result<Page<Income>> IncomeService::list_income(const Income& filter, db::Timestamp from, db::Timestamp to,
                                                int64_t offset, int64_t limit) const {
    return incomes_->list_income(filter, from, to, offset, limit);
}

Result<Decimal> IncomeService::sum_income(const Income& filter, db::Timestamp from, db::Timestamp to) const {
    return incomes_->sum_income_quantity(filter, from, to);
}

Result<std::vector<IncomeGroupSum>> IncomeService::sum_income_group(const Income& filter, ZonedTime t,
                                                                    std::string_view group_type) const {
    if (t.is_zero()) t = ZonedTime{db::Timestamp::now(), std::chrono::minutes(0)};
    const auto buckets = income_buckets(t, group_type);
    auto totals = bucket_sums(db_, filter, buckets);
    if (!totals) return totals.error();
    std::vector<IncomeGroupSum> sums;
    for (size_t i = 0; i < buckets.size(); ++i) sums.push_back({buckets[i], std::move((*totals)[i])});
    return sums;
}

Result<int64_t> IncomeService::order_bill_id(int64_t order_id) const {
    OrderContributionRatio filter;
    filter.order_id = order_id;
    auto ratio = new_order_contribution_ratio_store(db_)->get_order_contribution_ratio(filter);
    if (ratio) return ratio->bill_id;
    if (db::is_not_found(ratio.error()))
        return make_error(fmt::format("orderId: {} has no associated billId in ratio table", order_id));
    return ratio.error();
}

// Up to three claims; the node's refusal ends them at once, as does a claim that went out unanswered (a
// new try would sign a second one). The pass goes on when the order's selling row reads, when the order
// has ended, or when a claim named its transaction.
Status IncomeService::claim(int64_t order_id) const {
    auto claimed = frame::with_retries(
        {.tries = kClaimAttempts, .pause_for = kClaimPause}, links_->sleep,
        [&] { return links_->claim_order(static_cast<uint64_t>(order_id)); },
        [&](const Result<std::string>& failed) {
            log::warn("order claim failed", {{"orderId", std::to_string(order_id)},
                                             {"account", links_->account_name},
                                             {"error", failed.message()}});
            return chain::may_push_again(failed.error()) ? frame::AfterFailure::go_on : frame::AfterFailure::stop;
        });
    auto selling = db::Query<models::FindSellingOrder>(db_).where_eq("order_id", std::to_string(order_id)).first();
    if (selling || (claimed && !claimed->empty())) return {};
    if (!claimed) return claimed.error();
    return make_error(fmt::format("claim of order {} named no transaction", order_id));
}

Status IncomeService::sync_order_assets_record(int64_t order_id) const {
    if (!links_) return make_error("income service has no sync links");
    if (order_id <= 0) return make_error(fmt::format("no income records for order id {}", order_id));
    auto bill_id = order_bill_id(order_id);
    if (!bill_id) return bill_id.error();
    if (auto claimed = claim(order_id); !claimed) return claimed;
    if (links_->payout_queue) links_->payout_queue->push(order_id);
    auto incomes = links_->assets.all(order_id, *bill_id);
    if (!incomes) return incomes.error();
    if (incomes->empty()) {
        log::info(fmt::format("OrderId: {}, has no OrderAssetsRecord", order_id));
        return {};
    }
    return book(order_id, *incomes);
}

// Each record once: records whose id the order has booked already are passed over, and the unique key
// (order, record id, bill, block time) turns an insert raced by another pass into a no-op. Each insert
// commits on its own: concurrent passes then never hold one another's rows locked.
Status IncomeService::book(int64_t order_id, std::vector<Income>& incomes) const {
    db::Query<Income> booked(db_);
    booked.where_eq("order_id", order_id);
    auto ids = booked.values(booked.col("asset_record_id"));
    if (!ids) return ids.error();
    std::unordered_set<std::string> known;
    for (const db::Values& cells : *ids) known.insert(db::value_as_text(cells.at(0)));
    for (auto& income : incomes) {
        if (!known.insert(income.asset_record_id).second) continue;
        auto added = incomes_->create_income_if_absent(income);
        if (!added) return added.error();
    }
    return {};
}

}  // namespace jox::profit
