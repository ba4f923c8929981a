#pragma once
// The figures of a page of bills or orders, each read with one grouped query over the whole page.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "db/time.hpp"
#include "frame/decimal.hpp"
#include "frame/result.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"

namespace jox::api::provider {

// Challenge answers of one bill or one order.
struct AnswerFigures {
    int64_t all = 0;             // every answer
    int64_t success = 0;         // state "success"
    int64_t failed = 0;          // state "failed", every answer
    int64_t failed_replies = 0;  // state "failed", distinct reply hashes
    db::Timestamp newest;        // the newest answer's creation time
};

// Per bill id: the number of its `quv_selling_orders` rows (absent: none).
Result<std::map<std::string, int64_t>> order_counts_by_bill(db::Executor& ex, const std::vector<std::string>& bill_ids);

// Per bill id: the number of distinct miners holding a share in force.
Result<std::map<std::string, int64_t>> miner_counts_by_bill(db::Executor& ex, const std::vector<std::string>& bill_ids);

// Per bill id: the exact sum of its order incomes and order dividends. Bill ids that are not decimal
// integers match no income.
Result<std::map<std::string, Decimal>> delivery_dividends_by_bill(db::Executor& ex,
                                                                  const std::vector<std::string>& bill_ids);

// The orders of the bills (id, bill_id, order_id, order_created_at, user_id, zov_id), in id order.
Result<std::vector<models::FindSellingOrder>> orders_of_bills(db::Executor& ex,
                                                              const std::vector<std::string>& bill_ids);

// Challenge answers per bill id, and per order id.
Result<std::map<std::string, AnswerFigures>> answer_figures_by_bill(db::Executor& ex,
                                                                    const std::vector<std::string>& bill_ids);
Result<std::map<int64_t, AnswerFigures>> answer_figures_by_order(db::Executor& ex,
                                                                 const std::vector<int64_t>& order_ids);

// The shares in force of the orders (order_id, miner_id), in id order.
Result<std::vector<models::MinerSpaceDistribute>> locked_shares_of_orders(db::Executor& ex,
                                                                          const std::vector<std::string>& order_ids);

// Live miners by id (id, ipaddress, port, address).
Result<std::map<int64_t, models::MinerEntity>> miners_by_id(db::Executor& ex, const std::vector<int64_t>& ids);

// Writes the file figures into every row of the bill.
Status store_bill_file_figures(db::Executor& ex, const std::string& bill_id, int64_t file_count, int64_t file_total);

}  // namespace jox::api::provider
