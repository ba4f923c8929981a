/*
 * Turns the locked space rows of an order into its stored contribution ratios. The rows are read
 * and parsed, split_by_space computes the shares, and the store writes them as one set. Everything
 * is computed before that single write, so an error on the way leaves the table as it was.
 */
#include "profit/order_ratios.hpp"

#include <fmt/format.h>

#include "db/query.hpp"
#include "frame/log.hpp"
#include "frame/utils.hpp"
#include "models/pool_tables.hpp"
#include "profit/ratio_split.hpp"
#include "profit/store.hpp"

namespace jox::profit {
namespace {

// The space rows hold the bill id as text while the ratio rows need a number, so text that does
// not parse stops the order here.
Result<int64_t> parse_bill_id(const std::string& text) {
    auto value = frame::parse_decimal_int(text, frame::SignRule::minus_only);
    if (!value) return make_error("bill id \"" + text + "\" is not a 64-bit integer");
    return *value;
}

}  // namespace

Status insert_order_ratios(db::Database& db, int64_t order_id) {
    if (order_id <= 0) return make_error(fmt::format("no ratios for order id {}", order_id));
    auto store = new_order_contribution_ratio_store(db);
    OrderContributionRatio of_order;
    of_order.order_id = order_id;
    auto existing = store->list_order_contribution_ratio(of_order);
    if (!existing) return existing.error();
    // An existing set ends the call with success, so repeated calls are harmless, and ratios are
    // not recomputed if the locked rows change later.
    if (!existing->empty()) return {};

    auto locked = db::Query<models::MinerSpaceDistribute>(db)
                      .where_eq("order_id", std::to_string(order_id))
                      .where_eq("lock", true)
                      .order_by("id")
                      .find();
    if (!locked) return locked.error();
    if (locked->empty())
        return make_error(fmt::format("there is no minerSpaceDistributes with order_id: {} ", order_id));

    // The locked row with the lowest id supplies the bill id for every ratio of the order, so the
    // ordering of the query matters.
    auto bill_id = parse_bill_id(locked->front().bill_id);
    if (!bill_id) return bill_id.error();
    std::vector<MinerSpace> spaces;
    for (const auto& row : *locked) {
        auto space = Decimal::parse(row.space);
        if (!space) return space.error();
        spaces.push_back({row.miner_id, *space});
    }
    // Several rows of one miner are merged by the split, which gives one ratio row per miner.
    auto shares = split_by_space(spaces);
    if (!shares) return make_error(fmt::format("order {}: {}", order_id, shares.message()));

    std::vector<OrderContributionRatio> rows;
    for (const auto& share : *shares) {
        OrderContributionRatio row;
        row.order_id = order_id;
        row.bill_id = *bill_id;
        row.user_id = share.miner_id;
        row.ratio = share.ratio;
        rows.push_back(std::move(row));
    }
    auto written = store->create_order_contribution_ratios_if_absent(rows);
    if (!written) {
        // An overlapping run may have written the set first and made this transaction fail (a lock
        // conflict); the order then has its ratios.
        auto now_present = store->list_order_contribution_ratio(of_order);
        // If the second look fails or finds nothing, the error of the write is the one returned.
        if (now_present && !now_present->empty()) return {};
        return written.error();
    }
    log::info("order ratios written", {{"orderId", std::to_string(order_id)}, {"rows", std::to_string(*written)}});
    return {};
}

}  // namespace jox::profit
