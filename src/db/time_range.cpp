/*
 * Turns a half-open time range into query conditions. Each bound is first sorted into one of three
 * effects by comparing it with the zero time and the last storable instant, and the scope then
 * acts on the two effects together. Only bounds within the storable years reach the query as text.
 */
#include "db/time_range.hpp"

#include <chrono>

namespace jox::db {
namespace {

using namespace std::chrono;

// The last instant of year 9999.
Micros last_stored_instant() { return time_point_cast<microseconds>(sys_days{year{10000} / 1 / 1}) - microseconds(1); }

}  // namespace

BoundEffect lower_bound_effect(Timestamp from) {
    if (from.value() <= Timestamp::zero_micros()) return BoundEffect::none;
    if (from.value() > last_stored_instant()) return BoundEffect::no_row;
    return BoundEffect::compare;
}

BoundEffect upper_bound_effect(Timestamp to) {
    // The zero test must come first: zero means unset here, while anything earlier is a real bound
    // that no stored time can be below.
    if (to.is_zero() || to.value() > last_stored_instant()) return BoundEffect::none;
    if (to.value() < Timestamp::zero_micros()) return BoundEffect::no_row;
    return BoundEffect::compare;
}

void exclude_every_row(QueryParts& q) { q.add_where("1 = 0", {}); }

Scope time_range_setter(std::string column, Timestamp from, Timestamp to) {
    return [column = std::move(column), from, to](QueryParts& q) {
        const BoundEffect lower = lower_bound_effect(from);
        const BoundEffect upper = upper_bound_effect(to);
        // Settled before any comparison is added, so an impossible bound leaves just the one false
        // condition.
        if (lower == BoundEffect::no_row || upper == BoundEffect::no_row) return exclude_every_row(q);
        if (lower == BoundEffect::compare) q.add_compare(column, ">=", from.to_sql());
        if (upper == BoundEffect::compare) q.add_compare(column, "<", to.to_sql());
    };
}

}  // namespace jox::db
