#pragma once
// The time-range scope: "column >= from" when from is set, "column < to" when to is set.
//
// Timestamp columns and stored time texts hold the years 0001 to 9999 on every engine; a bound outside
// them is never written into a statement (it would not bind on every engine, and as text "10000-..."
// sorts before "2024-..."). Such a bound either filters nothing or leaves no row.
#include <string>

#include "db/query_parts.hpp"
#include "db/time.hpp"

namespace jox::db {

// What one bound of a half-open range [from, to) does to a query.
enum class BoundEffect { none, compare, no_row };

// The zero time, and any time before year 1, is no lower bound; a time after year 9999 leaves no row.
BoundEffect lower_bound_effect(Timestamp from);
// The zero time, and any time after year 9999, is no upper bound; a time before year 1 leaves no row.
BoundEffect upper_bound_effect(Timestamp to);

// Adds the condition that no row meets.
void exclude_every_row(QueryParts& q);

// `column` is program text (a column of a timestamp kind), never request text.
Scope time_range_setter(std::string column, Timestamp from, Timestamp to);

}  // namespace jox::db
