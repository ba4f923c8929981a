#include "api/market/pushes.hpp"

namespace jox::api::market {

std::string no_transaction_message(const chain::AccountInfo& account) {
    return std::string(account.empty() ? kNoPoolAccount : kPushFault);
}

}  // namespace jox::api::market
