/*
 * Takes the miners' share of income from the configuration and rejects values that cannot serve as
 * a factor.
 */
#include "profit/proceed_rate.hpp"

#include <cmath>

namespace jox::profit {

Result<Decimal> proceed_factor(const proto::ZConfig& config) {
    if (!config.has_chainconfig()) return make_error("config has no chainConfig");
    const float rate = config.chainconfig().proceedrate();
    // NaN compares false with both bounds, so the range test alone would let it through.
    if (!std::isfinite(rate) || rate < 0 || rate > 1)
        return make_error("chainConfig.proceedRate must be a number from 0 to 1");
    return Decimal::from_double(static_cast<double>(rate));
}

// A configuration without chainConfig answers false here; proceed_factor reports that case as an
// error.
bool rate_is_zero(const proto::ZConfig& config) {
    return config.has_chainconfig() && config.chainconfig().proceedrate() == 0;
}

}  // namespace jox::profit
