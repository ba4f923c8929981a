/*
 * Reads the shared market figures from the chain and replaces missing ones with defaults. A read
 * that fails three times looks the same as an empty or zero answer, so callers get a usable figure
 * and no error.
 */
#include "api/market/prices.hpp"

#include "api/market/chain_reads.hpp"

namespace jox::api::market {

double benchmark_price(const chain::AccountInfo& account, const frame::Pause& pause) {
    double price = read_or_empty([&] { return account.get_bc_price(); }, pause);
    // The default also keeps callers that divide by the price from dividing by 0.
    return price == 0 ? kDefaultBenchmarkPrice : price;
}

int64_t benchmark_rate(const chain::AccountInfo& account, const frame::Pause& pause) {
    auto rows = read_or_empty([&] { return account.get_bm_rate(); }, pause);
    return rows.empty() ? 0 : rows.back().value;
}

int64_t benchmark_rate_or_default(const chain::AccountInfo& account, const frame::Pause& pause) {
    int64_t rate = benchmark_rate(account, pause);
    return rate == 0 ? kDefaultBenchmarkRate : rate;
}

chain::MakerRespItem last_maker(const chain::AccountInfo& account, const frame::Pause& pause) {
    auto rows = read_or_empty([&] { return account.get_quv_maker(); }, pause);
    return rows.empty() ? chain::MakerRespItem{} : rows.back();
}

StakeRate stake_rate(const chain::MakerRespItem& maker, const service::ConfigReader& read_config) {
    // The chain's own rate wins; the configuration is read only when that rate is 0. An absent
    // reader or a failed read gives value 0 with configured false.
    if (maker.benchmark_stake_rate != 0) return {maker.benchmark_stake_rate, false};
    if (!read_config) return {};
    auto config = read_config();
    if (!config) return {};
    return {config->chainconfig().default_benchmark_stake_rate(), true};
}

}  // namespace jox::api::market
