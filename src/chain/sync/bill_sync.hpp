#pragma once
// The bill task: refreshes the pool's own bills (`quv_bill`) from the history indexer, with their order
// counts and incentive sums, and the incentive sums of withdrawn bills.
#include <cstdint>
#include <string>
#include <string_view>

#include "chain/account_info.hpp"
#include "chain/sync/task_deps.hpp"
#include "frame/decimal.hpp"
#include "frame/number_text.hpp"

namespace jox::chain::sync {

void update_bill_db(const TaskDeps& deps, const AccountInfo& account);

// The bill figures are read with the shared reader ("600 PST" and "" are 0).
using frame::number_or_zero;
// The sum written with no decimals, as "%.f" writes it ("1000").
std::string asset_text(double unmatched, double matched);
// The indexer's integer price in units of 1/10000, to four places (halves away from zero).
Decimal bill_price(int64_t indexer_price);

}  // namespace jox::chain::sync
