#pragma once
// Pushed actions of the pool account: what a handler answers when the chain client came back with
// neither a transaction id nor an error (no pool account loaded, or a fault inside the client).
#include <string>
#include <string_view>

#include "chain/account_info.hpp"

namespace jox::api::market {

using chain::kNoPoolAccount;
inline constexpr std::string_view kPushFault = "the chain client failed without an answer; check the chain before trying again";

// The clear message for a push that answered no transaction id and no error.
std::string no_transaction_message(const chain::AccountInfo& account);

}  // namespace jox::api::market
