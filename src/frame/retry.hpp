#pragma once
// Tries of a call to an outside service: up to `tries` calls, a pause after each failure (or only between
// two tries), stopping at the first success or when the failure callback says stop. The pause is handed
// in, so that tests need not wait.
#include <chrono>
#include <functional>
#include <type_traits>

namespace jox::frame {

using Pause = std::function<void(std::chrono::milliseconds)>;

// Sleeps the calling thread.
void real_pause(std::chrono::milliseconds how_long);

struct RetryPolicy {
    int tries = 1;                           // calls at most; the first is always made
    std::chrono::milliseconds pause_for{0};  // after a failed try
    bool pause_after_last = true;            // false: only between two tries
};

// What an on_failure callback may answer: `stop` ends the tries at once, without a pause.
enum class AfterFailure { go_on, stop };

namespace retry_detail {

template <class OnFailure, class R>
AfterFailure report(OnFailure& on_failure, const R& result, int index) {
    if constexpr (std::is_invocable_v<OnFailure&, const R&, int>) {
        if constexpr (std::is_same_v<std::invoke_result_t<OnFailure&, const R&, int>, AfterFailure>)
            return on_failure(result, index);
        else on_failure(result, index);
    } else {
        if constexpr (std::is_same_v<std::invoke_result_t<OnFailure&, const R&>, AfterFailure>)
            return on_failure(result);
        else on_failure(result);
    }
    return AfterFailure::go_on;
}

}  // namespace retry_detail

// `attempt()` answers a Result; `on_failure(result, index)` (or `on_failure(result)`) sees each failed
// try before its pause and may answer an AfterFailure. Answers the first success or the last failure.
template <class Attempt, class OnFailure>
auto with_retries(RetryPolicy policy, const Pause& pause, Attempt&& attempt, OnFailure&& on_failure)
    -> decltype(attempt()) {
    for (int index = 0;; ++index) {
        auto result = attempt();
        if (result.ok()) return result;
        if (retry_detail::report(on_failure, result, index) == AfterFailure::stop) return result;
        const bool last = index + 1 >= policy.tries;
        if (pause && (!last || policy.pause_after_last)) pause(policy.pause_for);
        if (last) return result;
    }
}

}  // namespace jox::frame
