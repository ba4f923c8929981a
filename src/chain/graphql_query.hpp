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

}  // namespace jox::chain::graphql
