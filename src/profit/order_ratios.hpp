#pragma once
// An order's contribution ratios: each miner's share of the order's locked space, written once.
#include <cstdint>

#include "db/database.hpp"
#include "frame/result.hpp"

namespace jox::profit {

// Writes the order's ratio set from its locked space rows, in one transaction, unless the order has
// ratios already (then nothing changes). No locked rows, a bill id or a space that does not read, or
// locked spaces adding up to zero are errors, and nothing is written.
Status insert_order_ratios(db::Database& db, int64_t order_id);

}  // namespace jox::profit
