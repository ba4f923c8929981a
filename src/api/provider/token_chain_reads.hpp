#pragma once
// The chain figures the token operations compute with: the maker rows, the benchmark price, the pool's
// stake rate and the benchmark rate, each read with the handlers' retries and defaults.
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "chain/account_info.hpp"
#include "frame/decimal.hpp"
#include "service/services.hpp"

namespace jox::api::provider {

inline constexpr int kReadTries = 3;
inline constexpr std::chrono::milliseconds kRetryPause{100};

// A chain read tried up to 3 times, 100 ms apart, stopping at the first success; the last result.
template <class Read>
auto read_with_retries(Read&& read) -> decltype(read()) {
    for (int attempt = 1;; ++attempt) {
        auto result = read();
        if (result.ok() || attempt >= kReadTries) return result;
        std::this_thread::sleep_for(kRetryPause);
    }
}

// The maker rows of the pool account (3 tries, 100 ms apart; empty after three failures).
std::vector<chain::MakerRespItem> read_makers(const chain::AccountInfo& account);
// The benchmark price; 0.011 when the chain gives 0 or nothing.
Decimal benchmark_price(const chain::AccountInfo& account);
// The pool's stake rate: the last maker row's, else the configured default (0 when the configuration
// cannot be read; then `on_config_error` gets the error).
int64_t pool_stake_rate(const service::Services& services, const chain::AccountInfo& account,
                        const std::function<void(const Error&)>& on_config_error = {});
// The chain's benchmark stake rate, the last row's value; 0 when there is none.
int64_t benchmark_rate(const chain::AccountInfo& account);

}  // namespace jox::api::provider
