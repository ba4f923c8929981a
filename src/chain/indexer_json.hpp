#pragma once
// The indexer's bill and order records written back out as JSON, members in record order, as the
// provider routes answer them. A date-time the indexer did not send is written as the zero time.
#include "chain/indexer_records.hpp"
#include "frame/json.hpp"

namespace jox::chain::indexer {

Json to_json(const FindBill& bill);
Json to_json(const FindOrder& order);
Json to_json(const FindSellingOrder& order);

}  // namespace jox::chain::indexer
