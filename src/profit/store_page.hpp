#pragma once
// One page of a store's rows with the count of every matching row, both read under the same conditions.
#include <functional>
#include <string>

#include "db/query.hpp"
#include "profit/store.hpp"

namespace jox::profit {

// The page at `offset` (at most `limit` rows; -1 for no limit) in the order `leading_order` gives, newest
// id first among equals; `narrow` adds the conditions of both the page and the total.
template <class Row>
Result<Page<Row>> find_page(db::Database& db, const std::function<void(db::Query<Row>&)>& narrow,
                            const std::function<std::string(db::Query<Row>&)>& leading_order, int64_t offset,
                            int64_t limit) {
    db::Query<Row> q(db);
    narrow(q);
    q.order(leading_order(q)).order(q.col("id") + " DESC").offset(offset).limit(limit);
    auto rows = q.find();
    if (!rows) return rows.error();
    db::Query<Row> counted(db);
    narrow(counted);
    auto total = counted.count();
    if (!total) return total.error();
    return Page<Row>{std::move(*rows), *total};
}

}  // namespace jox::profit
