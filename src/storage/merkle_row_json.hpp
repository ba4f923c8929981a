#pragma once
// The JSON text of a stored merkle row, as GetOrderMerkle answers it in `message`.
#include <string>

#include "models/chain_tables.hpp"

namespace jox::storage {

// Keys in the order id, createdAt, updatedAt, memo, sender, order_id, merkle_root, data_block_count,
// transaction_id, state, fault, version; times in RFC 3339 UTC (the zero time for a row never stored);
// <, > and & inside texts written as \u003c, \u003e and \u0026.
std::string merkle_row_json(const models::MerkleEntity& row);

}  // namespace jox::storage
