#include "chain/sync/pending_push.hpp"

#include "chain/node_error.hpp"
#include "frame/log.hpp"

namespace jox::chain::sync {

PushFate settle_pending_push(const AccountInfo& account, const std::string& transaction_id, db::Timestamp recorded_at,
                             Seconds chain_read_at, std::optional<bool> chain_shows_it) {
    if (chain_shows_it == true) return PushFate::landed;
    auto resent = account.resend_push(transaction_id);
    if (resent && !resent->empty()) return PushFate::landed;
    if (!resent && node_fault(resent.error()) != NodeFault::expired) return PushFate::unknown;
    if (resent) return PushFate::unknown;  // no pool account loaded: nothing can be learnt now
    // No longer held: it expired, or this process never held it (a restart). The row was written after
    // the transaction was built, so it expired by `recorded_at` plus its lifetime at the latest.
    const auto expired_by = recorded_at.unix_seconds() + kTransactionLifetime.count();
    if (!chain_shows_it || chain_read_at.time_since_epoch().count() <= expired_by) return PushFate::unknown;
    log::warn("a push of unknown fate expired without reaching the chain", {{"transaction_id", transaction_id}});
    return PushFate::not_landed;
}

}  // namespace jox::chain::sync
