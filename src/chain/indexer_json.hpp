#pragma once
// The indexer's bill and order records written back out as JSON, members in record order, as the
// provider routes answer them. A date-time the indexer did not send is written as the zero time.
#include <nlohmann/json.hpp>

#include "chain/indexer_records.hpp"

namespace jox::chain::indexer {

nlohmann::ordered_json to_json(const FindBill& bill);
nlohmann::ordered_json to_json(const FindOrder& order);
nlohmann::ordered_json to_json(const FindSellingOrder& order);

}  // namespace jox::chain::indexer
