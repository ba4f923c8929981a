#include "db/time_range.hpp"

namespace jox::db {

Scope time_range_setter(std::string column, Timestamp from, Timestamp to) {
    return [column = std::move(column), from, to](QueryParts& q) {
        if (!from.is_zero()) q.add_compare(column, ">=", from.to_sql());
        if (!to.is_zero()) q.add_compare(column, "<", to.to_sql());
    };
}

}  // namespace jox::db
