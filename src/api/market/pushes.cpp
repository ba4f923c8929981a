/*
 * Words and logs the outcome of pushes that did not fully succeed, and checks the ids that pushes
 * carry. Messages keep the transaction ids of pushes already done, so that the caller can see what
 * is on chain before trying again.
 */
#include "api/market/pushes.hpp"

#include "frame/log.hpp"

namespace jox::api::market {

std::string no_transaction_message(const chain::AccountInfo& account) {
    return std::string(account.empty() ? kNoPoolAccount : kPushFault);
}

web::Answer push_failed(std::string_view message, const Error& error) {
    web::log_failure(message.empty() ? std::string_view("push failed") : message, error);
    // Without a fixed message the client gets the bare error; the log line above still needs a
    // text of its own.
    if (message.empty()) return web::fail(error.message);
    return web::fail(std::string(message) + ": " + error.message);
}

std::string pushed_as(const std::vector<DonePush>& done) {
    std::string out;
    for (const auto& push : done) {
        if (!out.empty()) out += ", ";
        out += std::string(push.action) + " pushed as transaction " + push.transaction_id;
    }
    return out;
}

web::Answer later_push_failed(std::string_view message, const std::vector<DonePush>& done, const Error& error) {
    std::string text = std::string(message) + ": " + pushed_as(done) + ", then " + error.message;
    web::log_failure(text, error);
    return web::fail(std::move(text));
}

Status canonical_id(std::string_view text, std::string_view name) {
    bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    // A lone "0" passes, while "", "+7" and "007" are refused, so each number has one accepted
    // spelling.
    if (digits && (text.size() == 1 || text.front() != '0')) return {};
    return invalid_input_error(std::string(name) + " must be a decimal number without sign or leading zero");
}

}  // namespace jox::api::market
