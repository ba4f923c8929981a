/*
 * Splits 10000 whole units among the miners in proportion to their space and then turns the units
 * into ratios. Counting in whole units is what lets the ratios add up to exactly 1. For three
 * miners with space 1 each, rounding down gives 3333 units apiece, and the one left over goes to
 * the lowest miner id: 0.3334, 0.3333 and 0.3333.
 */
#include "profit/ratio_split.hpp"

#include <algorithm>
#include <map>

namespace jox::profit {
namespace {

struct Apportioned {
    int64_t miner_id = 0;
    Decimal space;
    Decimal units;      // whole ten-thousandths given so far
    Decimal remainder;  // space * 10^4 - units * total: what rounding down left out
};

// Larger remainder first, then larger space, then lower miner id.
bool earlier_claim(const Apportioned& a, const Apportioned& b) {
    if (a.remainder != b.remainder) return a.remainder > b.remainder;
    if (a.space != b.space) return a.space > b.space;
    return a.miner_id < b.miner_id;
}

}  // namespace

Result<std::vector<MinerShare>> split_by_space(const std::vector<MinerSpace>& rows) {
    // The map merges rows of the same miner and fixes the ascending order of the result.
    std::map<int64_t, Decimal> per_miner;
    Decimal total;
    for (const auto& row : rows) {
        if (row.space.sign() < 0)
            return make_error("miner " + std::to_string(row.miner_id) + " has a negative space " +
                              row.space.to_string());
        per_miner[row.miner_id] += row.space;
        total += row.space;
    }
    // Must come before the division by total below.
    if (total.is_zero()) return make_error("the locked spaces add up to zero");

    const Decimal scale(10000);
    const Decimal whole = scale;
    std::vector<Apportioned> parts;
    Decimal given;
    for (const auto& [miner, space] : per_miner) {
        auto units = (space * scale).div(total, 0, Rounding::down);
        if (!units) return units.error();
        // All remainders are kept on the same scale, so they compare directly without a second,
        // rounded division.
        parts.push_back({miner, space, *units, space * scale - *units * total});
        given += *units;
    }
    // Sorting pointers leaves parts in miner order for the output. They point into parts, which
    // must not grow from here on.
    std::vector<Apportioned*> claims;
    for (auto& p : parts) claims.push_back(&p);
    std::sort(claims.begin(), claims.end(), [](auto* a, auto* b) { return earlier_claim(*a, *b); });
    // Fewer leftover units than miners: each rounded-down share lost less than one unit.
    for (size_t i = 0; given < whole && i < claims.size(); ++i) {
        claims[i]->units += Decimal(1);
        given += Decimal(1);
    }

    std::vector<MinerShare> shares;
    for (const auto& p : parts) {
        // Dividing a whole number of units by 10000 fits 4 places exactly, so no new rounding
        // disturbs the sum.
        auto ratio = p.units.div(scale, kRatioPlaces);
        if (!ratio) return ratio.error();
        shares.push_back({p.miner_id, *ratio});
    }
    return shares;
}

}  // namespace jox::profit
