#pragma once
// The time-range scope: "column >= from" when from is set, "column < to" when to is set.
#include <string>

#include "db/query_parts.hpp"
#include "db/time.hpp"

namespace jox::db {

// `column` is program text (a column of a timestamp kind), never request text.
Scope time_range_setter(std::string column, Timestamp from, Timestamp to);

}  // namespace jox::db
