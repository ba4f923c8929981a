#include "chain/account_info.hpp"

#include <atomic>

#include "chain/fault_guard.hpp"

namespace jox::chain {
namespace {

std::shared_ptr<const AccountInfo> empty_account() {
    static const auto empty = std::make_shared<const AccountInfo>();
    return empty;
}

std::atomic<std::shared_ptr<const AccountInfo>>& account_slot() {
    static std::atomic<std::shared_ptr<const AccountInfo>> slot{empty_account()};
    return slot;
}

}  // namespace

AccountInfo::AccountInfo(std::string account, std::shared_ptr<const NodeClient> api, ServerLink link,
                         std::string memo_host, Clock now)
    : AccountName(account),
      Key{std::move(account)},
      Api(std::move(api)),
      server(std::move(link)),
      memo_host_(std::move(memo_host)),
      now_(now ? std::move(now) : Clock(system_now)) {}

std::shared_ptr<const AccountInfo> current_account() { return account_slot().load(); }

void replace_account(std::shared_ptr<const AccountInfo> account) {
    account_slot().store(account ? std::move(account) : empty_account());
}

Result<PushedTransaction> AccountInfo::push(std::string_view action, const nlohmann::ordered_json& args,
                                            std::string_view actor) const {
    if (empty()) throw Fault("no pool account loaded");
    return Api->push_action(action, args, actor);
}

Result<std::string> AccountInfo::push_as_pool(std::string_view action, const nlohmann::ordered_json& args) const {
    auto pushed = push(action, args, Key.Account);
    if (!pushed) return pushed.error();
    return pushed->transaction_id;
}

}  // namespace jox::chain
