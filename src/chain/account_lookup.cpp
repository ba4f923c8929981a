#include "chain/account_lookup.hpp"

namespace jox::chain {

Status look_up_account(const AccountInfo* pool, const std::string& account_name) {
    // Without a loaded pool account the lookup answers an empty record: that proves nothing.
    if (pool == nullptr || pool->empty()) return unavailable_error("no pool account is loaded");
    auto found = pool->GetOrderAccount(account_name);
    if (!found) return found.error();
    // A failed lookup also comes back as an empty record.
    if (found->account_name.empty() || found->account_name != account_name)
        return not_found_error("account not found");
    return {};
}

}  // namespace jox::chain
