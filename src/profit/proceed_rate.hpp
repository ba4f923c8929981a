#pragma once
// The pool's proceed rate (chainConfig.proceedRate of config.json): the part of an order's income that
// goes to its miners.
#include <functional>

#include "frame/decimal.hpp"
#include "frame/result.hpp"
#include "miner.pb.h"

namespace jox::profit {

// The rate as the exact decimal of the single-precision value widened to double precision, in its
// shortest round-trip form (0.9 gives 0.8999999761581421). A configuration without chainConfig, a rate
// left out (read as 0, which would set every payout to 0), or a rate that is not a number from 0 to 1
// is an error.
Result<Decimal> proceed_factor(const proto::ZConfig& config);

// Where the payout step takes its factor from, read afresh for each order.
using ProceedFactorSource = std::function<Result<Decimal>()>;

}  // namespace jox::profit
