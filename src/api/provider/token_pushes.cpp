#include "api/provider/token_pushes.hpp"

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

}  // namespace jox::api::provider
