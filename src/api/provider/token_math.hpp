#pragma once
// The pool's token arithmetic: what a PST amount costs in QUV stake, what a QUV stake buys in PST, the
// redemption rate of a stake share, and the checks on amount texts before anything goes to the chain.
// Every division keeps the market's digits (4, 17 for a redemption rate), half away from zero.
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/decimal.hpp"
#include "frame/result.hpp"

namespace jox::api::provider {

// A token as the request texts name it: its symbol and the digits it keeps after the point.
struct TokenPrecision {
    std::string_view symbol;
    int digits;
};
inline constexpr TokenPrecision kQuvAmount{"QUV", 4};
inline constexpr TokenPrecision kPstAmount{"PST", 0};

// A plain non-negative decimal text ("12", "0.5"): no sign, exponent, blank or symbol; digits fit the chain.
Result<Decimal> plain_amount(std::string_view text, TokenPrecision token);
// True when a plain amount text has more digits after the point than the token keeps.
bool exceeds_precision(std::string_view text, TokenPrecision token);

// QUV to stake for `pst` PST: pst x price x stake rate / 100, 4 digits.
Result<Decimal> stake_for_pst(const Decimal& pst, const Decimal& price, int64_t stake_rate);
// PST that `quv` QUV of stake allows: ((quv x 100) / price, 4 digits) / stake rate, 4 digits.
Result<Decimal> pst_for_stake(const Decimal& quv, const Decimal& price, int64_t stake_rate);
// The share of the total stake that `amount` redeems, 17 digits.
Result<Decimal> redemption_rate(const Decimal& amount, const Decimal& total_staked);
// The total staked of a maker row's amount text ("1200.0000 QUV"): blanks and the letters of the
// symbol trimmed from both ends; 0 when the rest is no number.
Decimal total_staked_of(std::string_view quantity);

}  // namespace jox::api::provider
