#include "chain/asset.hpp"

#include <cstdint>
#include <limits>

#include "frame/decimal.hpp"
#include "frame/json.hpp"

namespace jox::chain {
namespace {

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Splits "<number> <symbol>" and checks the symbol; a bare number is accepted as it is.
Result<std::string_view> number_part(std::string_view text, const Token& token) {
    auto blank = text.find(' ');
    if (blank == std::string_view::npos) return text;
    if (text.substr(blank + 1) != token.symbol)
        return make_error("amount \"" + std::string(text) + "\" is not a " + std::string(token.symbol) + " amount");
    return text.substr(0, blank);
}

// Plain digits with an optional point and fraction of at most the token's precision.
Status check_form(std::string_view number, const Token& token) {
    auto point = number.find('.');
    std::string_view whole = number.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
    if (!all_digits(whole) || (point != std::string_view::npos && !all_digits(fraction)))
        return make_error("amount \"" + std::string(number) + "\" is not a decimal number");
    if (static_cast<int>(fraction.size()) > token.precision)
        return make_error("amount \"" + std::string(number) + "\" has more than " + std::to_string(token.precision) +
                          " fraction digits for " + std::string(token.symbol));
    return {};
}

// The largest amount whose digits (without the point) still fit a signed 64-bit integer.
Decimal largest_amount(const Token& token) {
    Decimal scale(1);
    for (int i = 0; i < token.precision; ++i) scale = scale * Decimal(10);
    return Decimal(std::numeric_limits<int64_t>::max()).div(scale, token.precision, Rounding::down).value();
}

}  // namespace

Result<std::string> asset_text(std::string_view amount, const Token& token) {
    auto text = trim_blanks(amount);
    auto number = number_part(text, token);
    if (!number) return number.error();
    auto form = check_form(*number, token);
    if (!form) return form.error();
    auto value = Decimal::parse(*number);
    if (!value) return value.error();
    if (*value > largest_amount(token))
        return make_error("amount \"" + std::string(text) + "\" does not fit the token's range");
    // Written from the value, so that leading zeros of the caller's text do not reach the chain.
    auto fixed = value->to_fixed(token.precision);
    if (!fixed) return fixed.error();
    return *fixed + " " + std::string(token.symbol);
}

Result<Json> extended_asset(std::string_view amount, const Token& token) {
    auto text = asset_text(amount, token);
    if (!text) return text.error();
    Json asset;
    asset["quantity"] = *text;
    asset["contract"] = kAssetContract;
    return asset;
}

}  // namespace jox::chain
