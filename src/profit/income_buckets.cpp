/*
 * Cuts the time up to a local date into day, week or month ranges for the grouped sum. The date is
 * taken in the zone of `t`, but the bounds are midnights in UTC. Each branch starts with the
 * bucket holding the start date and steps back, so a bucket ends exactly where the one before it
 * in the list begins; bucket_sums uses this to leave out upper bounds.
 */
#include "profit/income_buckets.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace jox::profit {
namespace {

using namespace std::chrono;

constexpr int kWeekBuckets = 10;
constexpr int kMonthBuckets = 12;
constexpr int kDayBuckets = 7;
// The earliest start whose buckets of every kind lie in year 1 or later, where stored times begin.
constexpr sys_days kEarliestStart = year{2} / January / 1;

db::Timestamp midnight(sys_days day) { return db::Timestamp(db::Micros(day)); }

std::string month_day(sys_days day) {
    const year_month_day ymd(day);
    return fmt::format("{:02}-{:02}", static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

TimeRangeWithName bucket(std::string name, sys_days from, sys_days to) {
    return TimeRangeWithName{std::move(name), TimeRange{midnight(from), midnight(to)}};
}

}  // namespace

std::vector<TimeRangeWithName> income_buckets(const ZonedTime& t, std::string_view group_type) {
    const sys_days start = std::max(t.local_date(), kEarliestStart);
    std::vector<TimeRangeWithName> buckets;
    if (group_type == "week") {
        // Subtracting weekdays gives 0 to 6 days, never a negative number: a Monday stays put and
        // a Sunday goes back six days. A Wednesday 05-15 gives Monday 05-13 and the name
        // "05-13:05-20".
        const sys_days monday = start - (weekday(start) - Monday);
        for (int i = 0; i < kWeekBuckets; ++i) {
            const sys_days from = monday - days(7 * i);
            const sys_days to = from + days(7);
            buckets.push_back(bucket(month_day(from) + ":" + month_day(to), from, to));
        }
    } else if (group_type == "month") {
        // Stepping in whole months avoids their unequal lengths and carries over the year: from
        // 0002-01, the earliest start, the twelfth bucket is 0001-02.
        const year_month first = year_month_day(start).year() / year_month_day(start).month();
        for (int i = 0; i < kMonthBuckets; ++i) {
            const year_month from = first - months(i);
            const year_month to = from + months(1);
            buckets.push_back(
                bucket(fmt::format("{:04}-{:02}", static_cast<int>(from.year()), static_cast<unsigned>(from.month())),
                       sys_days(from / 1), sys_days(to / 1)));
        }
    } else {
        for (int i = 0; i < kDayBuckets; ++i) {
            const sys_days from = start - days(i);
            buckets.push_back(bucket(month_day(from), from, from + days(1)));
        }
    }
    return buckets;
}

}  // namespace jox::profit
