/*
 * Divides market amounts in decimal, so that binary fractions do not distort the quotient.
 */
#include "api/market/amounts.hpp"

namespace jox::api::market {

Result<Decimal> exact(double value) {
    auto d = Decimal::from_double(value);
    if (!d) return invalid_input_error(d.message());
    return d;
}

Result<Decimal> divide(const Decimal& dividend, const Decimal& divisor, int places) {
    if (divisor.is_zero()) return invalid_input_error("division by zero");
    // For example, 2 / 3 to 4 places gives 0.6667.
    return dividend.div(divisor, places, Rounding::half_up);
}

Result<double> divide(double dividend, double divisor, int places) {
    // A value that is not finite ends here as an error, before any division.
    auto a = exact(dividend);
    if (!a) return a.error();
    auto b = exact(divisor);
    if (!b) return b.error();
    auto quotient = divide(*a, *b, places);
    if (!quotient) return quotient.error();
    return quotient->to_double();
}

}  // namespace jox::api::market
