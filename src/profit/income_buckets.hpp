#pragma once
// The time buckets of the grouped income sum, newest first, each a half-open range in UTC.
#include <string_view>
#include <vector>

#include "profit/store_tables.hpp"
#include "profit/zoned_time.hpp"

namespace jox::profit {

// From the calendar date of `t` in its own zone (midnight UTC of that date), or 0002-01-01 when that date
// is earlier, so that no bucket begins before year 1:
//   "week":  10 weeks (Monday to Monday), named "MM-DD:MM-DD" (from, exclusive to);
//   "month": 12 months, named "YYYY-MM";
//   anything else: 7 days, named "MM-DD".
std::vector<TimeRangeWithName> income_buckets(const ZonedTime& t, std::string_view group_type);

}  // namespace jox::profit
