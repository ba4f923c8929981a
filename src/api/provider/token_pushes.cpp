/*
 * Guards both ends of a token push: amount text is checked before anything is sent, then the push
 * result is reduced to a usable transaction id and its row is written. A failed row write is
 * repeated alone, and a second failure becomes an answer naming the transaction. The remaining
 * functions read the pool's price, rate and stake from an account the caller passes in. Nothing is
 * kept between calls.
 */
#include "api/provider/token_pushes.hpp"

#include "api/market/amounts.hpp"
#include "api/market/prices.hpp"
#include "frame/log.hpp"

namespace jox::api::provider {

Result<Decimal> checked_amount(std::string_view text, TokenPrecision token) {
    auto amount = plain_amount(text, token);
    if (!amount) return invalid_input_error(amount.message());
    // Precision is judged on the text rather than on the parsed decimal, and only once
    // plain_amount has accepted that text.
    if (exceeds_precision(text, token)) return invalid_input_error(std::string(kAccuracyExceeded));
    return amount;
}

Result<std::string> transaction_of(Result<std::string> pushed) {
    if (!pushed) return pushed.error();  // keeps the chain's fault: a lost push is never pushed again
    // A success from here therefore carries a non-empty id, which the row and any failure answer
    // can quote.
    if (pushed->empty()) return unavailable_error("the chain gave no transaction id");
    return pushed;
}

Status write_pushed_row(const std::function<Status()>& write_row, std::string_view retry_note) {
    Status first = write_row();
    // The closure may run twice, so it must not move its captured values away on the first run.
    if (first) return first;
    if (!retry_note.empty()) web::log_failure(retry_note, first.error());
    return write_row();
}

std::optional<web::Answer> store_pushed_row(std::string_view message, const std::string& transaction_id,
                                            const std::function<Status()>& write_row, const std::string& earlier) {
    const Status written = write_pushed_row(write_row);
    if (written) return std::nullopt;
    // With message "Row failed", id "ab12" and earlier "mint cd34" the answer reads "Row failed
    // ab12, mint cd34"; without earlier pushes it ends after the id.
    std::string text = std::string(message) + " " + transaction_id;
    if (!earlier.empty()) text += ", " + earlier;
    log::error(message, {{"error", written.message()}, {"transaction_id", transaction_id}, {"earlier", earlier}});
    return web::fail(std::move(text));
}

Result<Decimal> checked_positive_amount(std::string_view text, TokenPrecision token) {
    auto amount = checked_amount(text, token);
    if (amount && amount->is_zero())
        return invalid_input_error(std::string(token.symbol) + " amount must be more than 0");
    return amount;
}

Decimal benchmark_price(const service::Services& services, const chain::AccountInfo& account) {
    auto price = market::exact(market::benchmark_price(account, services.pause));
    // The default is dereferenced without a check, so kDefaultBenchmarkPrice must stay a value
    // that market::exact can convert.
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
