/*
 * Sends the pool account's actions to the chain node and settles how a push of unknown fate is
 * reported. push_keeping_lost makes the call and leaves a lost outcome in a successful result,
 * push turns that outcome into an error, and push_as_pool acts as key.account and keeps only the
 * transaction id. resend_push goes straight to the node client but applies the same rule to a lost
 * outcome.
 */
#include "chain/account_info.hpp"

#include "chain/fault_guard.hpp"
#include "frame/json.hpp"

namespace jox::chain {

// Members initialise in declaration order, so account_name must stay declared ahead of key: it
// copies the text that key then moves from.
AccountInfo::AccountInfo(std::string account, std::shared_ptr<const NodeClient> api, ServerLink link,
                         std::string memo_host, Clock now)
    : account_name(account),
      key{std::move(account)},
      api(std::move(api)),
      server(std::move(link)),
      memo_host_(std::move(memo_host)),
      now_(now ? std::move(now) : Clock(system_now)) {}

Result<PushedTransaction> AccountInfo::push_keeping_lost(std::string_view action, const Json& args,
                                                         std::string_view actor) const {
    if (empty()) throw Fault("no pool account loaded");
    return api->push_action(action, args, actor);
}

Result<PushedTransaction> AccountInfo::push(std::string_view action, const Json& args, std::string_view actor) const {
    auto pushed = push_keeping_lost(action, args, actor);
    // A lost push still tests as a success here, so without this line its id would pass for that
    // of a completed transaction.
    if (pushed && pushed->outcome == SendOutcome::lost) return lost_push_error(*pushed);
    return pushed;
}

Result<std::string> AccountInfo::push_as_pool(std::string_view action, const Json& args) const {
    auto pushed = push(action, args, key.account);
    if (!pushed) return pushed.error();
    return pushed->transaction_id;
}

Result<std::string> AccountInfo::resend_push(const std::string& transaction_id) const {
    return guarded<std::string>("ResendPush", FaultLog::structured, !empty(), [&]() -> Result<std::string> {
        auto pushed = api->resend(transaction_id);
        if (!pushed) return pushed.error();
        if (pushed->outcome == SendOutcome::lost) return lost_push_error(*pushed);
        return pushed->transaction_id;
    });
}

}  // namespace jox::chain
