/*
 * Works out an order's reserve in decimals and gives it back as texts plus a double, refusing
 * input or results that are not finite.
 */
#include "api/consumer/order_math.hpp"

#include <cmath>

#include "frame/decimal.hpp"
#include "frame/utils.hpp"

namespace jox::api::consumer {

Result<OrderReserve> order_reserve(double pst, double price, double deposit_ratio) {
    auto amount = Decimal::from_double(pst);
    auto unit_price = Decimal::from_double(price);
    auto ratio = Decimal::from_double(deposit_ratio);
    if (!amount || !unit_price || !ratio)
        return make_error("the order's amount, price or deposit ratio is not a number");
    // With pst 2, price 3 and ratio 0.5 the value is 6, the deposit 3 and the pre-deposit 144, so
    // the total reads 147.0000.
    const Decimal value = *amount * *unit_price;
    const double deposit = (value * *ratio).to_double();
    const double pre_deposit = (value * Decimal(24)).to_double();
    // The sum adds the two parts after each was rounded to a double, not the exact products.
    auto total = Decimal::from_double(deposit);
    auto pre = Decimal::from_double(pre_deposit);
    if (!total || !pre) return make_error("the order's reserve is out of range");
    const double total_value = (*total + *pre).to_double();
    if (!std::isfinite(total_value)) return make_error("the order's reserve is out of range");
    // Written from the double's exact value, as fixed point with 4 decimals is.
    return OrderReserve{amount->round(0, Rounding::half_even).value().to_string(), frame::fixed4_text(total_value),
                        total_value};
}

}  // namespace jox::api::consumer
