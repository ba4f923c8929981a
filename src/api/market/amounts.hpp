#pragma once
// Exact arithmetic on the market's amounts: a double becomes the exact decimal of its shortest text;
// sums, differences and products are exact; a division keeps the digits its caller asks for, rounding
// half away from zero; the result goes back to the nearest double.
#include "frame/decimal.hpp"
#include "frame/result.hpp"

namespace jox::api::market {

inline constexpr int kDivisionPlaces = 4;     // every division of the views and token operations
inline constexpr int kRedemptionPlaces = 17;  // the redemption rate of claims and burns

// The exact decimal of `value`'s shortest text; an error for not-a-number and infinities.
Result<Decimal> exact(double value);

// dividend / divisor with `places` digits; an error when the divisor is 0 or a value is not finite.
Result<Decimal> divide(const Decimal& dividend, const Decimal& divisor, int places);
Result<double> divide(double dividend, double divisor, int places);

}  // namespace jox::api::market
