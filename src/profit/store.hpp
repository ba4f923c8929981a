#pragma once
// The stores of the profit tables. A filter row is a query by example: each of its non-zero fields is an
// equality condition; soft-deleted rows are always left out. Stores hold only the database handle, never
// log and never retry: a database error comes back unchanged, and a missing row on the get operations is
// the distinct "record not found" error (db::is_not_found).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/time.hpp"
#include "db/time_range.hpp"
#include "frame/decimal.hpp"
#include "frame/result.hpp"
#include "profit/store_tables.hpp"

namespace jox::profit {

// The range scope on a timestamp column: "column >= from" and "column < to" for the bounds that are set.
using db::time_range_setter;

template <class Row>
struct Page {
    std::vector<Row> rows;
    int64_t total = 0;  // every row matching the filter and the range, regardless of paging
};

class IncomesStore {
public:
    virtual ~IncomesStore() = default;
    virtual Status create_income(Income& income) = 0;
    // Inserts unless an income with the same key exists; answers whether it was inserted.
    virtual Result<bool> create_income_if_absent(Income& income) = 0;
    // All rows in one statement.
    virtual Status create_incomes(std::vector<Income>& incomes) = 0;
    virtual Result<Income> get_income(const Income& filter) = 0;
    // Newest block time first; the range applies to the block time as a UTC instant; -1: no offset/limit.
    virtual Result<Page<Income>> list_income(const Income& filter, db::Timestamp from, db::Timestamp to, int64_t offset,
                                             int64_t limit) = 0;
    // The exact sum of the quantities that list_income would list without paging.
    virtual Result<Decimal> sum_income_quantity(const Income& filter, db::Timestamp from, db::Timestamp to) = 0;
};

class OrderContributionRatioStore {
public:
    virtual ~OrderContributionRatioStore() = default;
    virtual Status create_order_contribution_ratio(OrderContributionRatio& row) = 0;
    // Writes an order's ratio set in one transaction, skipping rows already present (same order and
    // miner); answers how many rows were inserted.
    virtual Result<int64_t> create_order_contribution_ratios_if_absent(std::vector<OrderContributionRatio>& rows) = 0;
    virtual Result<OrderContributionRatio> get_order_contribution_ratio(const OrderContributionRatio& filter) = 0;
    virtual Result<std::vector<OrderContributionRatio>> list_order_contribution_ratio(
        const OrderContributionRatio& filter) = 0;
};

class PayoutsStore {
public:
    virtual ~PayoutsStore() = default;
    virtual Status insert_payout(Payout& payout) = 0;
    // Inserts unless a payout with the same bill, order, miner and award type exists.
    virtual Result<bool> insert_payout_if_absent(Payout& payout) = 0;
    virtual Result<Payout> get_payout(const Payout& filter) = 0;
    // Sets quantity and the update time on every row matching the filter; an all-zero filter is refused.
    virtual Status update_payout_quantity(const Payout& filter, const Decimal& quantity) = 0;
    // Newest first by created_at; the range applies to created_at; -1: no offset/limit.
    virtual Result<Page<Payout>> list_payout(const Payout& filter, db::Timestamp from, db::Timestamp to, int64_t offset,
                                             int64_t limit) = 0;
    virtual Result<Decimal> sum_payout_quantity(const Payout& filter, db::Timestamp from, db::Timestamp to) = 0;
};

std::unique_ptr<IncomesStore> new_incomes_store(db::Database& db);

// The incomes' newest-first key: the block time, or for a row without one its creation time as
// "YYYY-MM-DD HH:MM:SS", compared byte-wise.
std::string income_order_key(const db::Dialect& d);
// The indexes on the incomes' ordering and range keys where the engine indexes such expressions, and the
// covering indexes of the grouped sums where the engine indexes the quantity text.
Status create_income_indexes(db::Executor& ex);
Status create_payout_indexes(db::Executor& ex);
std::unique_ptr<OrderContributionRatioStore> new_order_contribution_ratio_store(db::Database& db);
std::unique_ptr<PayoutsStore> new_payouts_store(db::Database& db);

}  // namespace jox::profit
