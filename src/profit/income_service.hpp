#pragma once
// The pool's incomes: booking, lists and sums, the grouped sum per day, week or month, and the copying of
// an order's income records from the history indexer.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "frame/bounded_queue.hpp"
#include "profit/order_asset_source.hpp"
#include "profit/store.hpp"
#include "profit/zoned_time.hpp"

namespace jox::profit {

// What an order's sync pass reaches outside the database.
struct SyncLinks {
    // Pushes the chain's claim of the order's earnings; answers the transaction id (empty: none named).
    std::function<Result<std::string>(uint64_t order_id)> claim_order;
    std::string account_name;  // the pool account, for the log
    OrderAssetSource assets;
    frame::BoundedQueue<int64_t>* payout_queue = nullptr;  // waited on while full
    frame::Pause sleep = frame::real_pause;                // the pauses between claim attempts
};

inline constexpr int kClaimAttempts = 3;
inline constexpr std::chrono::milliseconds kClaimPause{100};
inline constexpr int64_t kEndedOrderState = 4;

struct IncomeGroupSum {
    TimeRangeWithName bucket;
    Decimal quantity;
};

class IncomeService {
public:
    explicit IncomeService(db::Database& db);  // lists and sums only
    IncomeService(db::Database& db, SyncLinks links);

    Status create_income(Income& income) const;
    Status create_incomes(std::vector<Income>& incomes) const;
    Result<Page<Income>> list_income(const Income& filter, db::Timestamp from, db::Timestamp to, int64_t offset,
                                     int64_t limit) const;
    // The exact sum over the incomes whose block time lies in [from, to); 0 for none.
    Result<Decimal> sum_income(const Income& filter, db::Timestamp from, db::Timestamp to) const;
    // The buckets of income_buckets(t or now, group_type), newest first, each with its sum; all read in
    // one query.
    Result<std::vector<IncomeGroupSum>> sum_income_group(const Income& filter, ZonedTime t,
                                                         std::string_view group_type) const;

    // Claims the order on the chain, hands it to the payout queue and books every income record of the
    // order that is not booked yet (each once, also under concurrent passes).
    Status sync_order_assets_record(int64_t order_id) const;

private:
    Result<int64_t> order_bill_id(int64_t order_id) const;
    Status claim(int64_t order_id) const;
    Status book(int64_t order_id, std::vector<Income>& incomes) const;

    db::Database& db_;
    std::shared_ptr<IncomesStore> incomes_;
    std::optional<SyncLinks> links_;
};

}  // namespace jox::profit
