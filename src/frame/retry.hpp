#pragma once
// Tries of a call to an outside service: up to `tries` calls, a pause after each failure, stopping at the
// first success. The pause is handed in, so that tests need not wait.
#include <chrono>
#include <functional>
#include <type_traits>

namespace jox::frame {

using Pause = std::function<void(std::chrono::milliseconds)>;

// Sleeps the calling thread.
void real_pause(std::chrono::milliseconds how_long);

// `attempt()` answers a Result; `on_failure(result, index)` (or `on_failure(result)`) sees each failed
// try before its pause. Answers the first success or the last failure.
template <class Attempt, class OnFailure>
auto with_retries(int tries, std::chrono::milliseconds pause_for, const Pause& pause, Attempt&& attempt,
                  OnFailure&& on_failure) -> decltype(attempt()) {
    for (int index = 0;; ++index) {
        auto result = attempt();
        if (result.ok()) return result;
        if constexpr (std::is_invocable_v<OnFailure&, const decltype(result)&, int>) on_failure(result, index);
        else on_failure(result);
        if (pause) pause(pause_for);
        if (index + 1 >= tries) return result;
    }
}

}  // namespace jox::frame
