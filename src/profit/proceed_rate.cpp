#include "profit/proceed_rate.hpp"

#include <cmath>

namespace jox::profit {

Result<Decimal> proceed_factor(const proto::ZConfig& config) {
    if (!config.has_chainconfig()) return make_error("config has no chainConfig");
    const float rate = config.chainconfig().proceedrate();
    if (rate == 0) return make_error("chainConfig.proceedRate is not set");
    if (!std::isfinite(rate) || rate < 0 || rate > 1)
        return make_error("chainConfig.proceedRate must be a number from 0 to 1");
    return Decimal::from_double(static_cast<double>(rate));
}

}  // namespace jox::profit
