#pragma once
// The JSON text of a stored merkle row, as GetOrderMerkle answers it in `message`.
#include <string>

#include "storage/storage_tables.hpp"

namespace jox::storage {

// Keys in the order id, createdAt, updatedAt, memo, sender, order_id, merkle_root, data_block_count,
// transaction_id, state, fault, version; times in RFC 3339 UTC (the zero time for a row never stored);
// <, > and & inside texts written as \u003c, \u003e and \u0026.
std::string merkle_row_json(const MerkleRow& row);

// "YYYY-MM-DD HH:MM:SS[.ffffff]" as RFC 3339 UTC with the fraction trimmed of trailing zeros;
// empty text gives the zero time "0001-01-01T00:00:00Z".
std::string rfc3339_of_sql_time(const std::string& sql_time);

}  // namespace jox::storage
