#include "api/provider/token_pushes.hpp"

#include "api/market/amounts.hpp"
#include "api/market/prices.hpp"
#include "frame/log.hpp"

namespace jox::api::provider {

Result<Decimal> checked_amount(std::string_view text, TokenPrecision token) {
    auto amount = plain_amount(text, token);
    if (!amount) return invalid_input_error(amount.message());
    if (exceeds_precision(text, token)) return invalid_input_error(std::string(kAccuracyExceeded));
    return amount;
}

Result<std::string> transaction_of(Result<std::string> pushed) {
    if (!pushed) return unavailable_error(pushed.message());
    if (pushed->empty()) return unavailable_error("the chain gave no transaction id");
    return pushed;
}

std::optional<web::Answer> store_pushed_row(std::string_view message, const std::string& transaction_id,
                                            const std::function<Status()>& write_row) {
    Status written = write_row();
    if (!written) written = write_row();
    if (written) return std::nullopt;
    log::error(message, {{"error", written.message()}, {"transaction_id", transaction_id}});
    return web::fail(std::string(message) + " " + transaction_id);
}

Decimal benchmark_price(const service::Services& services, const chain::AccountInfo& account) {
    auto price = market::exact(market::benchmark_price(account, services.pause));
    return price ? *price : *market::exact(market::kDefaultBenchmarkPrice);
}

int64_t pool_stake_rate(const service::Services& services, const chain::AccountInfo& account,
                        const service::ConfigReader& read_config) {
    return market::stake_rate(market::last_maker(account, services.pause), read_config).value;
}

int64_t pool_stake_rate(const service::Services& services, const chain::AccountInfo& account) {
    return pool_stake_rate(services, account, services.read_config);
}

Decimal total_staked(const service::Services& services, const chain::AccountInfo& account) {
    return total_staked_of(market::last_maker(account, services.pause).total_staked.quantity);
}

}  // namespace jox::api::provider
