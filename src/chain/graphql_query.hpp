#pragma once
// The history indexer's query texts. Every outside value goes in as an escaped GraphQL string literal
// or a bare number.
#include <cstdint>
#include <string>
#include <string_view>

namespace jox::chain::graphql {

// "text" with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view text);

std::string count_tokens_action(std::string_view account);
std::string find_tokens_action(std::string_view account, int64_t limit, int64_t skip);
std::string bought_orders(std::string_view account);
std::string sold_orders(std::string_view account);
std::string active_bills(std::string_view account);
std::string unmatched_bills(std::string_view account, std::string_view cutoff);
std::string pool_token_actions(std::string_view account);
std::string bill_incentives(int64_t bill_id);
// The pool's newest bills with the action records of the `bill` action that created each: their
// `rawData.trx_id` names the transaction that made the bill.
std::string bills_with_creating_action(std::string_view account, int64_t limit);

}  // namespace jox::chain::graphql
