#include "chain/account_info.hpp"

#include <mutex>

#include "chain/fault_guard.hpp"
#include "frame/json.hpp"

namespace jox::chain {
namespace {

std::shared_ptr<const AccountInfo> empty_account() {
    static const auto empty = std::make_shared<const AccountInfo>();
    return empty;
}

// The one process-wide object. A plain lock: readers hold it only to copy the pointer.
struct AccountSlot {
    std::mutex mutex;
    std::shared_ptr<const AccountInfo> account = empty_account();
};

AccountSlot& account_slot() {
    static AccountSlot slot;
    return slot;
}

}  // namespace

AccountInfo::AccountInfo(std::string account, std::shared_ptr<const NodeClient> api, ServerLink link,
                         std::string memo_host, Clock now)
    : account_name(account),
      key{std::move(account)},
      api(std::move(api)),
      server(std::move(link)),
      memo_host_(std::move(memo_host)),
      now_(now ? std::move(now) : Clock(system_now)) {}

std::shared_ptr<const AccountInfo> current_account() {
    auto& slot = account_slot();
    std::lock_guard lock(slot.mutex);
    return slot.account;
}

void replace_account(std::shared_ptr<const AccountInfo> account) {
    if (!account) account = empty_account();
    auto& slot = account_slot();
    std::lock_guard lock(slot.mutex);
    slot.account.swap(account);  // the old object is released outside the lock, below
}

Result<PushedTransaction> AccountInfo::push_keeping_lost(std::string_view action, const Json& args,
                                                         std::string_view actor) const {
    if (empty()) throw Fault("no pool account loaded");
    return api->push_action(action, args, actor);
}

Result<PushedTransaction> AccountInfo::push(std::string_view action, const Json& args, std::string_view actor) const {
    auto pushed = push_keeping_lost(action, args, actor);
    if (pushed && pushed->outcome == SendOutcome::lost) return lost_push_error(*pushed);
    return pushed;
}

Result<std::string> AccountInfo::push_as_pool(std::string_view action, const Json& args) const {
    auto pushed = push(action, args, key.account);
    if (!pushed) return pushed.error();
    return pushed->transaction_id;
}

}  // namespace jox::chain
