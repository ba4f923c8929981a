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
    int64_t BillId = 0;
    int64_t OrderId = 0;
    Decimal Quantity;
    std::string QuantityType;
    std::string IType;
    db::Timestamp OriginCreateTime;
    int64_t FetchType = 0;
    std::string TrxId;
    std::string AssetRecordId;
    std::string Owner;
    std::string BlockTime;

    static std::string_view TableName() { return "incomes"; }
    static const db::Table<Income>& table();
};

// Each miner's share of an order; unique on (order_id, user_id).
struct OrderContributionRatio : db::BaseEntity {
    int64_t OrderId = 0;
    int64_t BillId = 0;
    int64_t UserId = 0;
    Decimal Ratio;

    static std::string_view TableName() { return "order_contribution_ratio"; }
    static const db::Table<OrderContributionRatio>& table();
};

// What a miner earned from an order, or its registration award; unique on
// (bill_id, order_id, user_id, award_type).
struct Payout : db::BaseEntity {
    int64_t RatioId = 0;
    Decimal Ratio;
    int64_t OrderId = 0;
    int64_t BillId = 0;
    int64_t UserId = 0;
    Decimal Quantity;
    std::string QuantityType;
    std::string AwardType;

    static std::string_view TableName() { return "payouts"; }
    static const db::Table<Payout>& table();
};

// A half-open range of time: From included, To excluded; a zero bound is no bound.
struct TimeRange {
    db::Timestamp From;
    db::Timestamp To;
};

// One labelled bucket of a grouped sum.
struct TimeRangeWithName {
    std::string Name;
    TimeRange Range;
};

}  // namespace jox::profit
