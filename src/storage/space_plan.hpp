#pragma once
// The arithmetic of sharing one order's space over miners, apart from any database: parse the amounts,
// score the miners and walk them, highest score first.
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

namespace jox::storage {

// A whole decimal number of the text, or 0 when the text is not one (or does not fit 64 bits).
int64_t whole_number_or_zero(std::string_view text);

// The amount of an asset text ("100 PST") or of a plain whole number ("100"); 0 otherwise.
int64_t asset_amount_or_zero(std::string_view text);

// What the walk knows of one active miner.
struct MinerSort {
    int64_t id = 0;
    int64_t score = 0;      // weight x remaining, saturated to 64 bits
    int64_t remaining = 0;  // offered space minus locked space, GiB
};

// One share to write: `space` GiB of the order to miner `miner_id`.
struct PlannedShare {
    int64_t miner_id = 0;
    int64_t space = 0;
    bool operator==(const PlannedShare&) const = default;
};

// An active miner as the plan sees it.
struct MinerCapacity {
    int64_t id = 0;
    int64_t weight = 0;
    int64_t offered = 0;  // the miner's space, GiB
};

// Scores the miners against their locked totals and sorts them, highest score first; equal scores by
// miner id so that the walk is the same on every call.
std::vector<MinerSort> sort_miners(const std::vector<MinerCapacity>& miners,
                                   const std::map<int64_t, int64_t>& locked_totals);

// Walks the sorted miners until `need` GiB are provided or the miners run out. Miners without free
// space get nothing (no share of 0 or of a negative amount is ever planned).
std::vector<PlannedShare> plan_shares(const std::vector<MinerSort>& sorted, int64_t need, int64_t provided = 0);

}  // namespace jox::storage
