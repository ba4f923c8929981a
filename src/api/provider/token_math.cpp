/*
 * Checks amount texts and converts between PST and QUV stake in decimal arithmetic. An amount
 * passes plain_amount for its form and size, and exceeds_precision for its digits, before it is
 * used. The conversions then divide through the market's helper, so their rounding matches the
 * market's, and a zero divisor taken from chain data becomes an error before any division.
 */
#include "api/provider/token_math.hpp"

#include "api/market/amounts.hpp"

namespace jox::api::provider {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits before and after the point, each non-empty where present: "12", "12.5", "0.0001".
bool plain_decimal_form(std::string_view text) {
    // Without a point, substr takes the whole text as the whole part. "5." fails on its empty
    // fraction and ".5" on its empty whole part.
    size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    auto all_digits = [](std::string_view part) {
        for (char c : part)
            if (!is_digit(c)) return false;
        return true;
    };
    if (whole.empty() || !all_digits(whole)) return false;
    return point == std::string_view::npos || (!fraction.empty() && all_digits(fraction));
}

// 10^digits: the token's smallest units in one whole token.
Decimal smallest_units(TokenPrecision token) {
    Decimal units(1);
    for (int i = 0; i < token.digits; ++i) units = units * Decimal(10);
    return units;
}

}  // namespace

Result<Decimal> plain_amount(std::string_view text, TokenPrecision token) {
    if (text.empty()) return make_error(std::string(token.symbol) + " amount is empty");
    // The form is checked before parsing, so signs, exponents and blanks are refused whatever the
    // parser would accept.
    if (!plain_decimal_form(text))
        return make_error(std::string(token.symbol) + " amount must be a plain non-negative decimal number");
    auto value = Decimal::parse(text);
    if (!value) return value.error();
    // The chain keeps an amount as a 64-bit count of its smallest units.
    static const Decimal kLargest = *Decimal::parse("9223372036854775807");
    // For QUV, 922337203685477.5807 is the largest amount that passes; one more smallest unit is
    // refused. Surplus fraction digits are not refused here, that is left to exceeds_precision.
    if (*value * smallest_units(token) > kLargest)
        return make_error(std::string(token.symbol) + " amount is too large");
    return value;
}

bool exceeds_precision(std::string_view text, TokenPrecision token) {
    size_t point = text.find('.');
    // Digits are counted in the text, so trailing zeros count too: "5.0" exceeds the precision of
    // PST although its value is whole.
    size_t fraction_digits = point == std::string_view::npos ? 0 : text.size() - point - 1;
    return fraction_digits > static_cast<size_t>(token.digits);
}

Result<Decimal> stake_for_pst(const Decimal& pst, const Decimal& price, int64_t stake_rate) {
    // 100 PST at price 0.011 and stake rate 150 need 100 x 0.011 x 150 / 100 = 1.65 QUV.
    return market::divide(pst * price * Decimal(stake_rate), Decimal(100), market::kDivisionPlaces);
}

Result<Decimal> pst_for_stake(const Decimal& quv, const Decimal& price, int64_t stake_rate) {
    if (price.is_zero()) return invalid_input_error("the benchmark price is 0");
    if (stake_rate == 0) return invalid_input_error("the pool's stake rate is 0");
    // Two divisions, each rounded, in this order: 1.66 QUV at price 0.011 and rate 150 gives
    // 15090.9091, then 100.6061 PST. Merging them into one could change the last digit.
    auto per_price = market::divide(quv * Decimal(100), price, market::kDivisionPlaces);
    if (!per_price) return per_price.error();
    return market::divide(*per_price, Decimal(stake_rate), market::kDivisionPlaces);
}

Result<Decimal> redemption_rate(const Decimal& amount, const Decimal& total_staked) {
    if (total_staked.is_zero()) return invalid_input_error("the pool has no stake to redeem");
    return market::divide(amount, total_staked, market::kRedemptionPlaces);
}

Decimal total_staked_of(std::string_view quantity) {
    // Trims single characters from a set, not the word "QUV", so their order and number do not
    // matter.
    auto trimmed = [](char c) { return c == ' ' || c == 'Q' || c == 'U' || c == 'V'; };
    while (!quantity.empty() && trimmed(quantity.front())) quantity.remove_prefix(1);
    while (!quantity.empty() && trimmed(quantity.back())) quantity.remove_suffix(1);
    auto value = Decimal::parse(quantity);
    return value ? *value : Decimal();
}

}  // namespace jox::api::provider
