// The pushes of ProviderTokens: each checks its amounts before anything reaches the chain, pushes, and
// writes its row only for a push that went through.
#include "api/provider/token_ops.hpp"

#include <chrono>
#include <mutex>

#include "api/market/prices.hpp"
#include "api/market/pushes.hpp"
#include "api/provider/provider_store.hpp"
#include "api/provider/token_math.hpp"
#include "api/provider/token_pushes.hpp"
#include "db/query_parts.hpp"
#include "frame/json.hpp"
#include "frame/log.hpp"
#include "frame/retry.hpp"
#include "frame/utils.hpp"

namespace jox::api::provider {
namespace {

// Limits for set_stake_maker: up to three tries of the push with 100 ms between them, and seven
// days between two changes of the rate.
constexpr int kStakeMakerTries = 3;
constexpr std::chrono::milliseconds kStakeMakerPause{100};
constexpr std::chrono::hours kStakeRateInterval{24 * 7};

// The share of the pool's total stake that `amount` QUV redeems: more than the whole stake is no share.
Result<double> redemption_share(const service::Services& services, const chain::AccountInfo& account,
                                const Decimal& amount) {
    auto rate = redemption_rate(amount, total_staked(services, account));
    if (!rate) return invalid_input_error(rate.message());
    // A share of exactly 1, the whole stake, is allowed. With 1200 QUV staked, 300 gives 0.25,
    // while 1500 gives 1.25 and is refused.
    if (*rate > *Decimal::parse("1")) return invalid_input_error("the amount is more than the pool's total stake");
    return rate->to_double();
}

// The PST balance of the pool account: the last balance in PST, 0 when there is none.
Decimal pst_balance(const chain::AccountInfo& account) {
    // A failed read counts as a balance of 0, so burn then refuses the amount instead of pushing
    // on an unknown balance.
    auto balances = account.get_balance();
    Decimal balance;
    if (!balances) return balance;
    for (const auto& q : *balances) {
        if (q.symbol != "PST") continue;
        if (auto exact = Decimal::from_double(q.amount)) balance = *exact;
    }
    return balance;
}

// Brings the clock's time to the microseconds that db::Timestamp is built from, for both the
// interval check and the saved row.
db::Timestamp timestamp_of(std::chrono::system_clock::time_point at) {
    return db::Timestamp(std::chrono::time_point_cast<std::chrono::microseconds>(at));
}

}  // namespace

web::Answer ProviderTokens::stake(const StakeItem& item) {
    if (auto amount = checked_positive_amount(item.asset, kQuvAmount); !amount) return web::fail(amount.message());
    // push_amount knows neither the operation nor the table: the member pointer picks the chain
    // call and the lambda writes the row once the transaction id is known.
    return push_amount(item.asset, kQuvAmount, &chain::AccountInfo::increase, "Stake creation failed",
                       [&](const std::string& transaction) {
                           return store().add_stake_row(item.asset, transaction, kStakeTypeStake);
                       });
}

web::Answer ProviderTokens::mint(const MintItem& item) {
    if (auto amount = checked_positive_amount(item.asset, kPstAmount); !amount) return web::fail(amount.message());
    return push_amount(item.asset, kPstAmount, &chain::AccountInfo::mint, "Mint creation failed",
                       [&](const std::string& transaction) { return store().add_mint_row(item.asset, transaction); });
}

web::Answer ProviderTokens::stake_rate(const StakeRateItem& item) {
    // The rate text is staked as a QUV amount, so it must stake something; no row records it.
    if (auto amount = checked_positive_amount(item.rate, kQuvAmount); !amount) return web::fail(amount.message());
    // The empty row writer makes push_amount skip its storing step, so the empty failure text is
    // not used either.
    return push_amount(item.rate, kQuvAmount, &chain::AccountInfo::increase, "", {});
}

web::Answer ProviderTokens::push_amount(std::string_view amount_text, TokenPrecision token, AmountPush push,
                                        std::string_view row_failure, const RowWrite& write_row) {
    if (auto amount = checked_amount(amount_text, token); !amount) return web::fail(amount.message());
    auto account = services_.account();
    if (account->empty()) return web::fail(std::string(kNoPoolAccount));
    // The push is sent once, without retries, and with the caller's text rather than a number
    // converted from it.
    auto transaction = transaction_of(((*account).*push)(amount_text));
    if (!transaction) return market::push_failed("", transaction.error());
    if (write_row) {
        // By now the push has gone through, so a failed row write does not undo it; the
        // transaction id goes along into the failure handling.
        if (auto failed = store_pushed_row(row_failure, *transaction, [&] { return write_row(*transaction); }))
            return *failed;
    }
    return web::ok(*transaction);
}

web::Answer ProviderTokens::claim(const ClaimItem& item) {
    auto amount = checked_positive_amount(item.asset, kQuvAmount);
    if (!amount) return web::fail(amount.message());
    auto account = services_.account();
    if (account->empty()) return web::fail(std::string(kNoPoolAccount));
    // The chain redeems a share of the stake, not an amount, so the QUV are converted first: 300
    // of 1200 QUV is pushed as 0.25. The row written below still records the requested amount
    // text.
    auto share = redemption_share(services_, *account, *amount);
    if (!share) return web::fail(share.message());
    auto transaction = transaction_of(account->redemption(*share));
    if (!transaction) return market::push_failed("Failed to claim quv", transaction.error());
    if (auto failed = store_pushed_row("Claim creation failed", *transaction, [&] {
            return store().add_stake_row(item.asset, *transaction, kStakeTypeClaim);
        }))
        return *failed;
    return web::ok(*transaction);
}

web::Answer ProviderTokens::set_stake_maker(const SetStakeMakerItem& item) {
    auto account = services_.account();
    if (account->empty()) return web::fail(std::string(kNoPoolAccount));
    // The parsed number serves the comparison and the stored row; the push further down sends the
    // request's own text.
    const int64_t rate = frame::int_or_zero(item.rate, frame::SignRule::minus_only);
    if (rate <= market::benchmark_rate(*account, services_.pause))
        return web::fail("The custom pledge rate must not be lower than the benchmark pledge rate");

    // Held until the method returns, so it also covers the push, its pauses and the row update.
    // Another change on this object waits for all of that; releasing it earlier would let a second
    // request read the old updated_at.
    auto one_change = stake_maker_changes_.hold();
    // Read after the lock is taken, so a request that had to wait is judged by the time its turn
    // comes. The same instant is saved as updated_at, from which the next interval counts.
    const auto now = services_.now();
    auto stored = store().pool_stake_maker();
    // A missing row means the rate was never set and the change may go on. Any other error stops
    // before the push, as the interval could not be checked.
    if (!stored && !db::is_not_found(stored.error()))
        return web::fail_logged("StakeMarkerEntity query failed", stored.error());
    // Exactly seven days is enough: after a change on Monday at 10:00, the next Monday at 09:59 is
    // refused and at 10:00 passes.
    if (stored && stored->updated_at > timestamp_of(now - kStakeRateInterval))
        return web::fail("Failed: there is time interval between each modification,change rate interval too short");

    auto transaction = market::push_with_tries(
        kStakeMakerTries, kStakeMakerPause, services_.pause,
        [&] { return transaction_of(account->set_stake_maker(item.rate)); }, [](const auto&, int) {});
    if (!transaction) return market::push_failed("Set stake maker failed", transaction.error());
    // Saved only after a successful push, so a failed one leaves updated_at alone and does not
    // start a new seven-day wait.
    if (auto failed = store_pushed_row("Update StakeMarkerEntity failed", *transaction, [&] {
            return store().save_pool_stake_rate(rate, *transaction, timestamp_of(now));
        }))
        return *failed;
    return web::ok(Json{{"rate", item.rate}, {"trx_id", *transaction}});
}

web::Answer ProviderTokens::recharge_pst(const RechargePstItem& item) {
    auto quv = checked_positive_amount(item.quv, kQuvAmount);
    if (!quv) return web::fail(quv.message());
    auto account = services_.account();
    if (account->empty()) return web::fail(std::string(kNoPoolAccount));
    // This copy is the PST text that is minted and recorded: the request's own by default,
    // replaced by the computed amount for "auto".
    std::string pst = item.pst;
    if (item.recharge_pst_type == "auto") {
        auto computed = pst_for_stake(*quv, benchmark_price(services_, *account), pool_stake_rate(services_, *account));
        if (!computed) return web::fail(computed.message());
        // The computed amount has 4 digits, so 0.9999 is refused and 1.0000 is the smallest that
        // passes; rounding down below therefore leaves at least 1 PST.
        if (*computed < *Decimal::parse("0.999999")) return web::fail(std::string(kAccuracyExceeded));
        // PST has no fraction digits, and rounding down keeps the mint within what the stake
        // allows: 100.6061 becomes 100.
        pst = computed->round(0, Rounding::down).value().to_string();
    } else if (auto amount = checked_positive_amount(pst, kPstAmount); !amount) {
        return web::fail(amount.message());
    }

    // The stake goes first and the mint follows only if the stake and its row succeeded. All
    // amount checks lie above this line, because a bad PST amount found later would leave a stake
    // without its mint.
    auto stake = transaction_of(account->increase(item.quv));
    if (!stake) return market::push_failed("", stake.error());
    if (auto failed = store_pushed_row("Stake creation failed", *stake,
                                       [&] { return store().add_stake_row(item.quv, *stake, ""); }))
        return *failed;
    // Carried into the later failure answers, so a failed mint or mint row still tells the caller
    // which stake went through.
    const std::vector<market::DonePush> staked{{"stake", *stake}};
    auto minted = transaction_of(account->mint(pst));
    if (!minted) return market::later_push_failed("Mint failed", staked, minted.error());
    if (auto failed = store_pushed_row(
            "Mint creation failed", *minted, [&] { return store().add_mint_row(pst, *minted); },
            market::pushed_as(staked)))
        return *failed;
    return web::ok(Json{{"MintTxId", *minted}, {"StakeTxId", *stake}});
}

web::Answer ProviderTokens::burn(const BurnItem& item) {
    auto amount = plain_amount(item.asset, kPstAmount);
    if (!amount) return web::fail(amount.message());
    auto account = services_.account();
    if (account->empty()) return web::fail(std::string(kNoPoolAccount));
    // The balance reaches us through a double, so a margin of 0.000001 keeps a conversion error
    // from refusing a burn of the full balance.
    if (*amount > pst_balance(*account) + *Decimal::parse("0.000001"))
        return web::fail("Exceeded the maximum number of PSTs that can be destroyed");
    // Zero passes plain_amount and is stopped here, as is any text with digits after the point.
    if (*amount < *Decimal::parse("0.999999") || exceeds_precision(item.asset, kPstAmount))
        return web::fail(std::string(kAccuracyExceeded));

    // The redemption's share is known before the burn, so a pool without stake burns nothing.
    const bool redeem = item.claim != "no";
    double share = 0;
    if (redeem) {
        // The PST are valued in QUV and then taken as a share of the pool: 100 PST at price 0.011
        // and rate 150 are 1.65 QUV, which is 0.001 of a 1650 QUV stake.
        auto value = stake_for_pst(*amount, benchmark_price(services_, *account), pool_stake_rate(services_, *account));
        if (!value) return web::fail(value.message());
        auto computed = redemption_share(services_, *account, *value);
        if (!computed) return web::fail(computed.message());
        share = *computed;
    }

    auto burnt = transaction_of(account->burn(item.asset));
    if (!burnt) return market::push_failed("TransactionID is null", burnt.error());
    // If this row cannot be written the method returns here, and the redemption is not pushed even
    // when it was asked for.
    if (auto failed = store_pushed_row("Burn creation failed", *burnt,
                                       [&] { return store().add_burn_row(item.asset, *burnt); }))
        return *failed;
    if (!redeem) return web::ok(*burnt);

    auto redeemed = transaction_of(account->redemption(share));
    // The burn stands although the redemption failed, so the answer names the burn's transaction.
    if (!redeemed) return market::later_push_failed("Failed to claim quv", {{"burn", *burnt}}, redeemed.error());
    if (auto failed = store_pushed_row(
            "Claim creation failed", *burnt, [&] { return store().add_stake_row(item.asset, *burnt, kStakeTypeClaim); },
            market::pushed_as({{"redemption", *redeemed}})))
        return *failed;
    // With or without a redemption, success answers with the burn's transaction id; the
    // redemption's own id appears only if its row cannot be stored.
    return web::ok(*burnt);
}

}  // namespace jox::api::provider
