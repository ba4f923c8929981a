#pragma once
// The pool's proceed rate (chainConfig.proceedRate of config.json): the part of an order's income that
// goes to its miners.
#include <functional>

#include "frame/decimal.hpp"
#include "frame/result.hpp"
#include "miner.pb.h"

namespace jox::profit {

// The rate as the exact decimal of the single-precision value widened to double precision, in its
// shortest round-trip form (0.9 gives 0.8999999761581421). A configuration without chainConfig, or a rate
// that is not a number from 0 to 1, is an error. A rate of 0 (also what a left-out rate reads as) is
// valid: every payout is 0.
Result<Decimal> proceed_factor(const proto::ZConfig& config);

// Whether the configuration pays its miners nothing, which the service warns about once at start-up.
bool rate_is_zero(const proto::ZConfig& config);

// Where the payout step takes its factor from, read afresh for each order.
using ProceedFactorSource = std::function<Result<Decimal>()>;

}  // namespace jox::profit
