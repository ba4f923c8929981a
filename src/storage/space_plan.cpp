/*
 * Plans shares in two steps: sort_miners turns offers and locked totals into a ranked list, and
 * plan_shares hands out the need along it. The two parsers supply the amounts and turn unreadable
 * text into 0, which a caller cannot tell from a real zero.
 */
#include "storage/space_plan.hpp"

#include <algorithm>
#include <limits>

#include "frame/utils.hpp"

namespace jox::storage {

namespace {

int64_t saturate(__int128 v) {
    constexpr auto hi = std::numeric_limits<int64_t>::max();
    constexpr auto lo = std::numeric_limits<int64_t>::min();
    return v > hi ? hi : v < lo ? lo : static_cast<int64_t>(v);
}

}  // namespace

int64_t whole_number_or_zero(std::string_view text) {
    auto value = frame::parse_decimal_int(text, frame::SignRule::minus_only);
    return value ? *value : 0;
}

// The symbol must be there but is not compared with a name: "100 PST" gives 100, while "100 " and
// "100 PST x" give 0.
int64_t asset_amount_or_zero(std::string_view text) {
    const auto blank = text.find(' ');
    if (blank == std::string_view::npos) return whole_number_or_zero(text);
    const std::string_view symbol = text.substr(blank + 1);
    if (symbol.empty() || symbol.find(' ') != std::string_view::npos) return 0;
    return whole_number_or_zero(text.substr(0, blank));
}

// A miner offering 100 with 30 locked and weight 2 has 70 remaining and scores 140. The 128-bit
// steps hold the full product before it is capped.
std::vector<MinerSort> sort_miners(const std::vector<MinerCapacity>& miners,
                                   const std::map<int64_t, int64_t>& locked_totals) {
    std::vector<MinerSort> out;
    out.reserve(miners.size());
    for (const auto& m : miners) {
        const auto it = locked_totals.find(m.id);
        const int64_t locked = it == locked_totals.end() ? 0 : it->second;
        const int64_t remaining = saturate(static_cast<__int128>(m.offered) - locked);
        out.push_back({m.id, saturate(static_cast<__int128>(m.weight) * remaining), remaining});
    }
    std::sort(out.begin(), out.end(), [](const MinerSort& a, const MinerSort& b) {
        return a.score != b.score ? a.score > b.score : a.id < b.id;
    });
    return out;
}

std::vector<PlannedShare> plan_shares(const std::vector<MinerSort>& sorted, int64_t need, int64_t provided) {
    std::vector<PlannedShare> shares;
    for (const auto& m : sorted) {
        if (provided >= need) break;
        // Skips rather than stops: a weight of 0 scores 0 whatever is free, so miners with space
        // can follow a full one.
        if (m.remaining <= 0) continue;
        const int64_t rest = need - provided;
        // For a need of 100, miners with 70 and 50 remaining get 70 and 30. When the miners run
        // out, the shares add up to less than the need.
        const int64_t space = m.remaining > rest ? rest : m.remaining;
        shares.push_back({m.id, space});
        provided += space;
    }
    return shares;
}

}  // namespace jox::storage
