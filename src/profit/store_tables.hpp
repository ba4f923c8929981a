#pragma once
// The three profit tables (incomes, contribution ratios, payouts) and the time ranges of their queries.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/table.hpp"
#include "db/time.hpp"
#include "frame/decimal.hpp"

namespace jox::profit {

// What the pool earned, per order (asset records of the history indexer) or per bill (incentives).
// Unique on (order_id, asset_record_id, bill_id, block_time): an order's asset record, or a bill's
// incentive at one block time, is booked once.
struct Income : db::BaseEntity {
    int64_t bill_id = 0;
    int64_t order_id = 0;
    Decimal quantity;
    std::string quantity_type;
    std::string i_type;
    db::Timestamp origin_create_time;
    int64_t fetch_type = 0;
    std::string trx_id;
    std::string asset_record_id;
    std::string owner;
    std::string block_time;

    static std::string_view table_name() { return "incomes"; }
    static const db::Table<Income>& table();
};

// Each miner's share of an order; unique on (order_id, user_id).
struct OrderContributionRatio : db::BaseEntity {
    int64_t order_id = 0;
    int64_t bill_id = 0;
    int64_t user_id = 0;
    Decimal ratio;

    static std::string_view table_name() { return "order_contribution_ratio"; }
    static const db::Table<OrderContributionRatio>& table();
};

// What a miner earned from an order, or its registration award; unique on
// (bill_id, order_id, user_id, award_type).
struct Payout : db::BaseEntity {
    int64_t ratio_id = 0;
    Decimal ratio;
    int64_t order_id = 0;
    int64_t bill_id = 0;
    int64_t user_id = 0;
    Decimal quantity;
    std::string quantity_type;
    std::string award_type;

    static std::string_view table_name() { return "payouts"; }
    static const db::Table<Payout>& table();
};

// A half-open range of time: From included, To excluded; a zero bound is no bound.
struct TimeRange {
    db::Timestamp from;
    db::Timestamp to;
};

// One labelled bucket of a grouped sum.
struct TimeRangeWithName {
    std::string name;
    TimeRange range;
};

}  // namespace jox::profit
