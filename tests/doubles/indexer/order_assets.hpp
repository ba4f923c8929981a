#pragma once
// The stand-in indexer's order-asset query: reads the arguments of find_order_asset_record as a GraphQL
// server would (wrong names or types are refused with 400) and answers the stored records of the order
// in the asked order and page, with the selected fields only.
#include <optional>
#include <string>
#include <vector>

#include "doubles/http_double/http_double.hpp"
#include "doubles/indexer/graphql_lexer.hpp"
#include "frame/json.hpp"

namespace jox::test {

// Each record: the fields of an asset record (strings or numbers, as the test wants them written) and
// "order_id" as the text of its order.
HttpReply answer_order_assets(const std::vector<GraphqlToken>& tokens, const std::vector<SortedJson>& records);

}  // namespace jox::test
