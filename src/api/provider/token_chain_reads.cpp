/*
 * Reads chain figures through read_with_retries and replaces a failed or empty read with a
 * default, so callers get a usable value rather than an error. A read that keeps failing blocks
 * its thread for two pauses, 200 ms, plus the calls themselves.
 */
#include "api/provider/token_chain_reads.hpp"

namespace jox::api::provider {

std::vector<chain::MakerRespItem> read_makers(const chain::AccountInfo& account) {
    auto rows = read_with_retries([&] { return account.get_quv_maker(); });
    return rows ? *rows : std::vector<chain::MakerRespItem>{};
}

Decimal benchmark_price(const chain::AccountInfo& account) {
    auto price = read_with_retries([&] { return account.get_bc_price(); });
    // A price that cannot be turned into a Decimal also falls through to the default.
    if (price && *price != 0) {
        if (auto exact = Decimal::from_double(*price)) return *exact;
    }
    return *Decimal::parse("0.011");
}

int64_t pool_stake_rate(const service::Services& services, const chain::AccountInfo& account,
                        const std::function<void(const Error&)>& on_config_error) {
    auto makers = read_makers(account);
    // A rate of 0 in the last row counts as unset, just like having no rows, and leads to the
    // configured default.
    int64_t rate = makers.empty() ? 0 : makers.back().benchmark_stake_rate;
    if (rate != 0) return rate;
    auto config = services.read_config();
    if (!config) {
        if (on_config_error) on_config_error(config.error());
        return 0;
    }
    return config->chainconfig().default_benchmark_stake_rate();
}

int64_t benchmark_rate(const chain::AccountInfo& account) {
    auto rows = read_with_retries([&] { return account.get_bm_rate(); });
    return rows && !rows->empty() ? rows->back().value : 0;
}

}  // namespace jox::api::provider
