#pragma once
// The range scope on the incomes' block time: the stored text ("2023-03-01T08:00:00Z" or without the "Z",
// optionally with a fraction) compared byte-wise, without its "Z", against the bound written the same way.
// For UTC texts of that form the byte order is the order of the instants; bounds outside the years 0001
// to 9999 are never compared as text (see db/time_range.hpp).
#include <string>

#include "db/query_parts.hpp"
#include "db/time.hpp"

namespace jox::profit {

// "YYYY-MM-DDTHH:MM:SS" with ".fraction" (trailing zeros removed) when the fraction is not zero.
std::string block_time_bound(db::Timestamp t);

// The block time as the range compares it: without its "Z", byte-wise.
std::string block_time_key(const db::QueryParts& q);

db::Scope block_time_range(db::Timestamp from, db::Timestamp to);

}  // namespace jox::profit
