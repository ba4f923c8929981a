#include "api/account/chain_account_lookup.hpp"

#include "chain/account_info.hpp"

namespace jox::api::account {

Status look_up_chain_account(const std::string& account_name) {
    auto chain = chain::current_account();
    // Without a loaded pool account the lookup answers an empty record: that proves nothing.
    if (!chain || chain->empty()) return make_error("no pool account is loaded");
    auto found = chain->GetOrderAccount(account_name);
    if (!found) return found.error();
    // A failed lookup also comes back as an empty record.
    if (found->account_name.empty() || found->account_name != account_name) return make_error("account not found");
    return {};
}

}  // namespace jox::api::account
