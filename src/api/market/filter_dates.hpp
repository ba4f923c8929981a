#pragma once
// Dates of list filters: "YYYY-MM-DD" read as midnight UTC; a text that does not read is the zero time.
// A date range excludes both of its bounds.
#include <string>
#include <string_view>

#include "db/query_parts.hpp"
#include "db/time.hpp"

namespace jox::api::market {

// Exactly four, two and two digits joined by "-", naming a real day; else the zero time.
db::Timestamp filter_date(std::string_view text);

// Rows of the timestamp `column` strictly after `after` and strictly before `before`. A zero `after`
// sets no lower bound; a zero `before` matches no row (nothing lies before the zero time).
db::Scope strictly_between(std::string column, db::Timestamp after, db::Timestamp before);

}  // namespace jox::api::market
