#pragma once
// Decoding of the token contract's table rows and of the account lookup's answer. Large integers may
// arrive as decimal texts, as chain nodes write them.
#include <vector>

#include "chain/chain_types.hpp"
#include "frame/json.hpp"
#include "frame/result.hpp"

namespace jox::chain {

Result<std::vector<RowResp>> decode_account_rows(const SortedJson& rows);
Result<std::vector<MakerRespItem>> decode_maker_rows(const SortedJson& rows);
Result<std::vector<BmRateItem>> decode_bmrate_rows(const SortedJson& rows);
Result<std::vector<Price>> decode_price_rows(const SortedJson& rows);
Result<std::vector<InterMakerRespItem>> decode_inner_marker_rows(const SortedJson& rows);
Result<std::vector<OrderChallenge>> decode_challenge_rows(const SortedJson& rows);
Result<OrderAccount> decode_order_account(const SortedJson& answer);

}  // namespace jox::chain
