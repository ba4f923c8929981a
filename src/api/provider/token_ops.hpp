#pragma once
// ProviderTokens: the pool's stake, mint, claim, burn and recharge on the chain, the pool's custom stake
// rate, the lists of what was pushed, and the calculators between QUV stake and PST.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "api/provider/provider_store.hpp"
#include "api/provider/token_math.hpp"
#include "chain/account_info.hpp"
#include "service/services.hpp"
#include "web/answer.hpp"
#include "web/bind.hpp"

namespace jox::api::provider {

// A request carrying one amount text ("asset").
struct AssetItem {
    std::string asset;
    static auto binding() { return web::fields(web::field("asset", &AssetItem::asset)); }
};
using StakeItem = AssetItem;
using MintItem = AssetItem;
using ClaimItem = AssetItem;

// A request carrying one rate text ("rate").
struct RateItem {
    std::string rate;
    static auto binding() { return web::fields(web::field("rate", &RateItem::rate)); }
};
using StakeRateItem = RateItem;
using SetStakeMakerItem = RateItem;

struct GetStakeTokenItem {
    double asset = 0;
    static auto binding() { return web::fields(web::field("asset", &GetStakeTokenItem::asset)); }
};

struct RechargePstItem {
    std::string quv;
    std::string pst;
    std::string recharge_pst_type;
    static auto binding() {
        return web::fields(web::field("quv", &RechargePstItem::quv), web::field("pst", &RechargePstItem::pst),
                           web::field("recharge_pst_type", &RechargePstItem::recharge_pst_type));
    }
};

struct BurnItem {
    std::string asset;
    std::string claim;
    static auto binding() {
        return web::fields(web::field("asset", &BurnItem::asset), web::field("claim", &BurnItem::claim));
    }
};

// The changes of the pool's stake-maker row, one at a time: the interval check, the push and the row
// update run under `hold()`, so two requests at the same moment cannot both pass the check. The
// provider group holds the process's one.
class StakeMakerChanges {
public:
    std::unique_lock<std::mutex> hold() { return std::unique_lock(change_); }

private:
    std::mutex change_;
};

class ProviderTokens {
public:
    // `services` belongs to the group and outlives this area.
    explicit ProviderTokens(const service::Services& services) : services_(services) {}

    // Pushes (login routes).
    web::Answer stake(const StakeItem& item);
    web::Answer mint(const MintItem& item);
    web::Answer claim(const ClaimItem& item);
    web::Answer stake_rate(const StakeRateItem& item);
    web::Answer set_stake_maker(const SetStakeMakerItem& item);
    web::Answer recharge_pst(const RechargePstItem& item);
    web::Answer burn(const BurnItem& item);

    // Lists.
    web::Answer get_stakes(web::Context& ctx);
    web::Answer get_claims(web::Context& ctx);
    web::Answer get_stake_maker(web::Context& ctx);
    web::Answer get_mint(web::Context& ctx);
    web::Answer get_burn(web::Context& ctx);

    // Calculators.
    web::Answer get_stake_token(const GetStakeTokenItem& item);
    web::Answer get_stake_pst(const GetStakeTokenItem& item);
    web::Answer get_maximum_pst(web::Context& ctx);

    // The order ids of the pool's token actions on the history indexer (no route).
    web::Answer get_token_action(web::Context& ctx);

private:
    const service::Services& services_;
    StakeMakerChanges stake_maker_changes_;

    ProviderStore store() const { return ProviderStore(services_.db()); }

    using AmountPush = Result<std::string> (chain::AccountInfo::*)(std::string_view) const;
    using RowWrite = std::function<Status(const std::string& transaction_id)>;
    // Checks the amount, pushes it once and writes its row (none when `write_row` is empty).
    web::Answer push_amount(std::string_view amount_text, TokenPrecision token, AmountPush push,
                            std::string_view row_failure, const RowWrite& write_row);
};

}  // namespace jox::api::provider
