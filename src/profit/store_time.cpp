/*
 * Turns a time range into conditions on the block time text: the column loses its "Z" in SQL, each
 * bound loses it in C++, and the two are compared as strings.
 */
#include "profit/store_time.hpp"

#include <fmt/format.h>

#include "db/time_range.hpp"

namespace jox::profit {

std::string block_time_bound(db::Timestamp t) {
    std::string text = t.to_rfc3339();  // "...T08:00:00Z" or "...T08:00:00.5Z"
    text.pop_back();
    return text;
}

std::string block_time_key(const db::QueryParts& q) {
    return fmt::format("REPLACE({}, 'Z', ''){}", q.col("block_time"), q.dialect().binary_collation());
}

db::Scope block_time_range(db::Timestamp from, db::Timestamp to) {
    return [from, to](db::QueryParts& q) {
        const std::string text = block_time_key(q);
        const db::BoundEffect lower = db::lower_bound_effect(from);
        const db::BoundEffect upper = db::upper_bound_effect(to);
        // Settled before a comparison is added: if either bound rules out all rows, the other no
        // longer matters.
        if (lower == db::BoundEffect::no_row || upper == db::BoundEffect::no_row) return db::exclude_every_row(q);
        if (lower == db::BoundEffect::compare) q.add_where(text + " >= ?", {block_time_bound(from)});
        if (upper == db::BoundEffect::compare) q.add_where(text + " < ?", {block_time_bound(to)});
    };
}

}  // namespace jox::profit
