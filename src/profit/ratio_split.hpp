#pragma once
// An order's locked space shared among its miners as contribution ratios of 4 decimal places that sum
// to exactly 1 (largest remainder).
#include <cstdint>
#include <vector>

#include "frame/decimal.hpp"
#include "frame/result.hpp"

namespace jox::profit {

// One locked row of an order's space: the miner and the space it holds.
struct MinerSpace {
    int64_t miner_id = 0;
    Decimal space;
};

struct MinerShare {
    int64_t miner_id = 0;
    Decimal ratio;
};

inline constexpr int kRatioPlaces = 4;

// One share per miner (a miner named by several rows gets the sum of its spaces), in ascending miner
// id. Each share is its space over the total rounded down to 4 places; the units left over go one each
// to the largest remainders, ties to the larger space and then the lower miner id. A negative space or
// a total of zero is an error.
Result<std::vector<MinerShare>> split_by_space(const std::vector<MinerSpace>& rows);

}  // namespace jox::profit
