#pragma once
// Pushed actions of the pool account, as the handlers answer them: a push that came back with neither a
// transaction id nor an error (no pool account loaded, or a fault inside the client), a failed push, a
// multi-push operation whose later step failed, the tries of a push, and the ids a push carries.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chain/account_info.hpp"
#include "chain/node_error.hpp"
#include "frame/retry.hpp"
#include "web/answer.hpp"

namespace jox::api::market {

using chain::kNoPoolAccount;
inline constexpr std::string_view kPushFault =
    "the chain client failed without an answer; check the chain before trying again";

// The clear message for a push that answered no transaction id and no error.
std::string no_transaction_message(const chain::AccountInfo& account);

// A failed push: 400 with the fixed message followed by the chain client's error (just the error when
// there is no fixed message); the error line carries it too, so a lost push's transaction id is in both.
web::Answer push_failed(std::string_view message, const Error& error);

// A push of a multi-push operation that is already on chain.
struct DonePush {
    std::string_view action;
    std::string transaction_id;
};
// "<action> pushed as transaction <id>" for each, joined by ", ".
std::string pushed_as(const std::vector<DonePush>& done);
// A later step failed after `done` went through: "<message>: <done>, then <error>", logged as an error.
web::Answer later_push_failed(std::string_view message, const std::vector<DonePush>& done, const Error& error);

// Up to `tries` pushes, `pause_for` apart, trying again only while nothing went out (chain::may_push_again):
// a request never signs a second transaction for a push that may have gone through. `on_failure` sees
// each failed try and its index.
template <class Push, class OnFailure>
auto push_with_tries(int tries, std::chrono::milliseconds pause_for, const frame::Pause& pause, Push&& push,
                     OnFailure&& on_failure) -> decltype(push()) {
    const frame::Pause no_pause;  // tries that follow each other at once make no pause call
    return frame::with_retries(
        {.tries = tries, .pause_for = pause_for, .pause_after_last = false}, pause_for.count() > 0 ? pause : no_pause,
        std::forward<Push>(push), [&](const auto& pushed, int index) {
            on_failure(pushed, index);
            return chain::may_push_again(pushed.error()) ? frame::AfterFailure::go_on : frame::AfterFailure::stop;
        });
}

// An id that a push carries (bill, order): digits only, no leading zero, no sign; else an invalid_input
// error naming `name`.
Status canonical_id(std::string_view text, std::string_view name);

}  // namespace jox::api::market
