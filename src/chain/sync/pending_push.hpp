#pragma once
// A chain push whose fate was left unknown (its answer was lost) is settled before anything new is signed
// for the same purpose: sent again, the same signed bytes, while the pool's chain client still holds it;
// once it has expired, the chain's own state, read after the expiry, tells whether it landed.
#include <optional>
#include <string>

#include "chain/account_info.hpp"
#include "chain/chain_time.hpp"
#include "db/time.hpp"
#include "storage/chain_port.hpp"

namespace jox::chain::sync {

using storage::PushFate;

// The row states of a push whose fate is unknown, and of one that expired without reaching the chain.
inline constexpr std::string_view kPushUnknown = storage::kUnknownState;
inline constexpr std::string_view kPushExpired = storage::kExpiredState;
using storage::kExpiredFault;

// `recorded_at`: when the push's row was written (after its transaction was built); `chain_read_at`: when
// the chain state behind `chain_shows_it` was read (nothing: it could not be read). A push that the chain
// shows has landed; one the chain does not show after its expiry never will.
PushFate settle_pending_push(const AccountInfo& account, const std::string& transaction_id, db::Timestamp recorded_at,
                             Seconds chain_read_at, std::optional<bool> chain_shows_it);

}  // namespace jox::chain::sync
