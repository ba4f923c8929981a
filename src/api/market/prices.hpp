#pragma once
// The market figures that the handlers share: the benchmark price and rate with their defaults, the
// pool's maker row and its stake rate.
#include <cstdint>

#include "chain/account_info.hpp"
#include "chain/chain_types.hpp"
#include "frame/retry.hpp"
#include "service/services.hpp"

namespace jox::api::market {

inline constexpr double kDefaultBenchmarkPrice = 0.011;  // QUV per PST when the chain gives none
inline constexpr int64_t kDefaultBenchmarkRate = 400;

// The chain's benchmark price (3 tries); 0.011 in place of 0.
double benchmark_price(const chain::AccountInfo& account, const frame::Pause& pause);

// The value of the last row of the chain's benchmark rate (3 tries); 0 when there is none.
int64_t benchmark_rate(const chain::AccountInfo& account, const frame::Pause& pause);
// The same with 400 in place of 0.
int64_t benchmark_rate_or_default(const chain::AccountInfo& account, const frame::Pause& pause);

// The last row of the chain's maker table (3 tries); an empty row when there is none.
chain::MakerRespItem last_maker(const chain::AccountInfo& account, const frame::Pause& pause);

struct StakeRate {
    int64_t value = 0;
    bool configured = false;  // the maker's rate was 0 and the configured default was taken
};

// The maker's benchmark stake rate, or when it is 0 chainConfig.defaultBenchmarkStakeRate read afresh
// (0 when the configuration does not read).
StakeRate stake_rate(const chain::MakerRespItem& maker, const service::ConfigReader& read_config);

}  // namespace jox::api::market
