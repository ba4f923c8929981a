#include "chain/account_lookup.hpp"

namespace jox::chain {

Status look_up_account(const AccountInfo* pool, const std::string& account_name) {
    // Without a loaded pool account the lookup answers an empty record: that proves nothing.
    if (pool == nullptr || pool->empty()) return unavailable_error(std::string(kNoPoolAccount));
    auto found = pool->get_order_account(account_name);
    if (!found) return found.error();
    // A failed lookup also comes back as an empty record.
    if (found->account_name.empty() || found->account_name != account_name) return not_found_error("account not found");
    return {};
}

Status look_up_account_with_tries(const AccountInfo* pool, const std::string& account_name, const frame::Pause& pause) {
    constexpr int kTries = 3;
    constexpr std::chrono::milliseconds kPause{100};
    return frame::with_retries(
        {kTries, kPause}, pause, [&] { return look_up_account(pool, account_name); }, [](const Status&) {});
}

}  // namespace jox::chain
