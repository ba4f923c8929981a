#pragma once
// The history indexer's order-asset records: the query for one page and the reading of its answer.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/result.hpp"
#include "profit/store_tables.hpp"

namespace jox::profit {

inline constexpr int64_t kOrderAssetPageSize = 10;

// The GraphQL text asking for `limit` asset records of the order, after `skip`, newest first then by id.
std::string order_asset_query(int64_t order_id, int64_t limit, int64_t skip);

struct OrderAssetPage {
    std::vector<Income> incomes;  // the records of a kind the pool books, in the order received
    size_t received = 0;          // every element of the answer, booked or not
};

// Reads `data.find_order_asset_record` of an answer body (a missing path: an empty page). Values are
// read as their text, a JSON number as its literal digits. Records of kind "4" become "OrderIncome",
// of kind "5" "OrderDividend", others (and records without an id) are skipped; an amount that is not a decimal, a
// creation time that is not "YYYY-MM-DDTHH:MM:SS[.f]Z" or an answer that is not JSON fails the page.
Result<OrderAssetPage> read_order_asset_page(std::string_view body, int64_t order_id, int64_t bill_id);

}  // namespace jox::profit
