#include "api/consumer/order_math.hpp"

#include "frame/decimal.hpp"

namespace jox::api::consumer {

Result<OrderReserve> order_reserve(double pst, double price, double deposit_ratio) {
    auto amount = Decimal::from_double(pst);
    auto unit_price = Decimal::from_double(price);
    auto ratio = Decimal::from_double(deposit_ratio);
    if (!amount || !unit_price || !ratio) return make_error("the order's amount, price or deposit ratio is not a number");
    const Decimal value = *amount * *unit_price;
    const double deposit = (value * *ratio).to_double();
    const double pre_deposit = (value * Decimal(24)).to_double();
    auto total = Decimal::from_double(deposit);
    auto pre = Decimal::from_double(pre_deposit);
    if (!total || !pre) return make_error("the order's reserve is out of range");
    const double total_value = (*total + *pre).to_double();
    auto written = Decimal::from_double(total_value);
    if (!written) return make_error("the order's reserve is out of range");
    return OrderReserve{amount->round(0, Rounding::HalfEven).value().to_string(), written->to_fixed(4).value(), total_value};
}

}  // namespace jox::api::consumer
