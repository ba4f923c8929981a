#pragma once
// Chain and history-indexer reads of the market handlers: up to 3 tries, 100 milliseconds apart, stopping
// at the first success. After three failures the caller goes on with the empty result.
#include <chrono>
#include <type_traits>
#include <utility>

#include "frame/retry.hpp"

namespace jox::api::market {

inline constexpr int kChainReadTries = 3;
inline constexpr std::chrono::milliseconds kChainReadPause{100};

// The last try's result: the first success, or the third failure.
template <class Read>
auto read_with_retries(Read&& read, const frame::Pause& pause) -> decltype(read()) {
    return frame::with_retries({kChainReadTries, kChainReadPause}, pause, std::forward<Read>(read), [](const auto&) {});
}

// The value of the first successful try, or the value type's empty value after three failures.
template <class Read>
auto read_or_empty(Read&& read, const frame::Pause& pause) {
    auto result = read_with_retries(std::forward<Read>(read), pause);
    using Value = std::remove_cvref_t<decltype(*result)>;
    return result ? std::move(*result) : Value{};
}

}  // namespace jox::api::market
