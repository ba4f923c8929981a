// The thirteen actions of the token contract that the pool pushes, each signed by the pool's key.
#include <cmath>

#include "chain/account_info.hpp"
#include "chain/asset.hpp"
#include "chain/bill_trace.hpp"
#include "chain/fault_guard.hpp"
#include "frame/json.hpp"

namespace jox::chain {
namespace {

constexpr int64_t kMaxExpiryWeeks = 500'000;  // far past year 9999, small enough for no overflow

// JSON has no form for NaN or infinity, so such a value is refused here, with `what` naming the
// argument in the message.
Result<double> finite(double value, std::string_view what) {
    if (!std::isfinite(value)) return make_error(std::string(what) + " is not a finite number");
    return value;
}

// The bill's deposit ratio is an unsigned integer on the chain: the caller's value truncated.
Result<uint64_t> deposit_ratio_percent(double value) {
    // The upper limit is 2^64, which a double holds exactly; casting a value at or above it, or
    // NaN, would be undefined. Within the range the fraction is cut, so 30.9 becomes 30.
    if (!std::isfinite(value) || value < 0 || value >= 18446744073709551616.0)
        return make_error("deposit ratio must be a number from 0 below 2^64");
    return static_cast<uint64_t>(value);
}

// The bill's expiry: now plus the given weeks.
Result<Seconds> expiry_of(Seconds now, int64_t weeks) {
    if (weeks > kMaxExpiryWeeks || weeks < -kMaxExpiryWeeks) return make_error("bill expiry out of range");
    // Two weeks add 336 hours. Negative weeks down to the limit are let through as well and give
    // an expiry in the past.
    return now + std::chrono::hours(24 * 7) * weeks;
}

}  // namespace

Result<std::string> AccountInfo::get_claim_order(uint64_t order_id) const {
    // This action spells out its fault report because it carries its own message prefix; the other
    // actions here give just a name and a log kind.
    static constexpr FaultReport fault{"GetClaimOrder", FaultLog::structured, "GetClaimOrder error is "};
    return guarded<std::string>(fault, !empty(), [&]() -> Result<std::string> {
        Json args;
        args["payer"] = key.account;
        args["order_id"] = order_id;
        return push_as_pool("claimorder", args);
    });
}

Result<std::string> AccountInfo::order(std::string_view owner, std::string_view bill_id, std::string_view epoch,
                                       std::string_view pst, std::string_view all_token) const {
    return guarded<std::string>("Order", FaultLog::structured, !empty(), [&]() -> Result<std::string> {
        auto asset = extended_asset(pst, kPst);
        // Both amounts are converted before anything is pushed, so an amount that does not convert
        // returns its error with no transaction sent. `pst` becomes the asset under kPst and
        // `all_token` the reserve under kQuv.
        if (!asset) return asset.error();
        auto reserve = extended_asset(all_token, kQuv);
        if (!reserve) return reserve.error();
        Json args;
        args["asset"] = *asset;
        args["reserve"] = *reserve;
        args["owner"] = owner;
        args["bill_id"] = bill_id;
        args["epoch"] = epoch;
        // The price range, benchmark price and memo are the same for each order. The range goes
        // out as a number and the benchmark price as text, a difference to keep when editing these
        // lines.
        args["price_range"] = 1;
        args["benchmark_price"] = "110";
        args["memo"] = "createOrder";
        // The order is pushed with the caller's `owner`, the same name that goes into the
        // arguments, whereas the bill push below names the pool's own account. The push result
        // carries more than an id, so the transaction id is picked out here.
        auto pushed = push("order", args, owner);
        if (!pushed) return pushed.error();
        return pushed->transaction_id;
    });
}

// The amount is converted under kQuv, and the pool's account fills both the owner and the miner
// argument. An amount that does not convert ends the call before the push.
Result<std::string> AccountInfo::increase(std::string_view asset) const {
    return guarded<std::string>("Increase", FaultLog::structured, !empty(), [&]() -> Result<std::string> {
        auto amount = extended_asset(asset, kQuv);
        if (!amount) return amount.error();
        Json args;
        args["owner"] = key.account;
        args["asset"] = *amount;
        args["miner"] = key.account;
        return push_as_pool("increase", args);
    });
}

// Works like increase, but converts the amount under kPst and sends no miner.
Result<std::string> AccountInfo::mint(std::string_view asset) const {
    return guarded<std::string>("Mint", FaultLog::structured, !empty(), [&]() -> Result<std::string> {
        auto amount = extended_asset(asset, kPst);
        if (!amount) return amount.error();
        Json args;
        args["owner"] = key.account;
        args["asset"] = *amount;
        return push_as_pool("mint", args);
    });
}

Result<std::string> AccountInfo::redemption(double rate) const {
    return guarded<std::string>("Redemption", FaultLog::structured, !empty(), [&]() -> Result<std::string> {
        // The rate is checked only for being finite; zero, negative and large values go to the
        // chain as they are.
        auto checked = finite(rate, "rate");
        if (!checked) return checked.error();
        Json args;
        args["owner"] = key.account;
        args["rate"] = *checked;
        args["miner"] = key.account;
        return push_as_pool("redemption", args);
    });
}

Result<std::string> AccountInfo::get_incentive(std::string_view bill_id) const {
    return guarded<std::string>("GetIncentive", FaultLog::structured, !empty(), [&]() -> Result<std::string> {
        Json args;
        args["owner"] = key.account;
        args["bill_id"] = bill_id;
        return push_as_pool("getincentive", args);
    });
}

Result<std::string> AccountInfo::un_bill(std::string_view bill_id) const {
    return guarded<std::string>("UnBill", FaultLog::structured, !empty(), [&]() -> Result<std::string> {
        Json args;
        args["owner"] = key.account;
        args["bill_id"] = bill_id;
        // The suffix brings its own colon: a memo_host_ of "h" gives the memo "h:6007$rpc_failed".
        args["memo"] = memo_host_ + ":6007$rpc_failed";
        return push_as_pool("unbill", args);
    });
}

// Pushes a new bill and tries to return its id along with the transaction id. All inputs are
// checked first, so a bad quantity, price, ratio or expiry fails without a push. After the push
// the id comes from the trace if possible, otherwise from a lookup by transaction, and the result
// then depends on whether the push was answered or lost.
Result<BillPush> AccountInfo::bill(std::string_view quantity_num, double price, int64_t expire_on, double deposit_ratio,
                                   std::string_view memo) const {
    return guarded<BillPush>("Bill", FaultLog::structured, !empty(), [&]() -> Result<BillPush> {
        auto asset = extended_asset(quantity_num, kPst);
        if (!asset) return asset.error();
        auto checked_price = finite(price, "price");
        if (!checked_price) return checked_price.error();
        auto ratio = deposit_ratio_percent(deposit_ratio);
        if (!ratio) return ratio.error();
        // The weeks count from the object's own clock, now_(), read at the time of the call. The
        // result still has to convert to the chain's time text, which can fail separately.
        auto expiry = expiry_of(now_(), expire_on);
        if (!expiry) return expiry.error();
        auto expiry_text = chain_time_text(*expiry);
        if (!expiry_text) return expiry_text.error();
        Json args;
        args["owner"] = key.account;
        args["asset"] = *asset;
        args["price"] = *checked_price;
        args["deposit_ratio"] = *ratio;
        args["expire_on"] = *expiry_text;
        args["memo"] = memo;
        // A push whose answer was lost comes back here as a value with its transaction id, not as
        // an error, because that id is needed to find out whether the bill exists after all.
        auto pushed = push_keeping_lost("bill", args, key.account);
        if (!pushed) return pushed.error();
        // The trace is read only for an answered push, and only an id above 0 counts as found.
        // With an id of 0 or less, control falls through to the lookup, just as it does for a lost
        // push.
        if (pushed->outcome == SendOutcome::answered) {
            if (int64_t bill_id = bill_id_from_trace(pushed->processed); bill_id > 0)
                return BillPush{pushed->transaction_id, bill_id};
        }
        // No trace named the new bill: it is looked up by this transaction before anyone answers.
        if (auto bill_id = find_pushed_bill(pushed->transaction_id)) return BillPush{pushed->transaction_id, *bill_id};
        // Reached only when the lookup found no bill either. For a lost push that leaves the
        // outcome open, so the caller gets an error; returning id 0 here would claim the push went
        // through.
        if (pushed->outcome == SendOutcome::lost) return lost_push_error(*pushed);
        return BillPush{pushed->transaction_id, 0};  // it went through, and its id is not known
    });
}

// The rate is sent as the text it was given, with no numeric check, unlike the rate of redemption.
Result<std::string> AccountInfo::set_stake_maker(std::string_view self_benchmark_stake_rate) const {
    return guarded<std::string>("SetStakeMaker", FaultLog::structured, !empty(), [&]() -> Result<std::string> {
        Json args;
        args["owner"] = key.account;
        args["self_benchmark_stake_rate"] = self_benchmark_stake_rate;
        return push_as_pool("setmakerbstr", args);
    });
}

// The pool's account goes in as `sender`, as in the challenge and arbitration actions, while the
// bill actions name it `owner`. The order id and block count are signed and are not range-checked
// here.
Result<std::string> AccountInfo::add_merkle(int64_t order_id, std::string_view merkle_root,
                                            int64_t data_block_count) const {
    return guarded<std::string>("addMerkle", FaultLog::structured, !empty(), [&]() -> Result<std::string> {
        Json args;
        args["sender"] = key.account;
        args["order_id"] = order_id;
        args["merkle_root"] = merkle_root;
        args["data_block_count"] = data_block_count;
        return push_as_pool("addmerkle", args);
    });
}

Result<std::string> AccountInfo::ans_challenge(uint64_t order_id, std::string_view reply_hash) const {
    return guarded<std::string>("AnsChallenge", FaultLog::structured, !empty(), [&]() -> Result<std::string> {
        Json args;
        args["sender"] = key.account;
        args["order_id"] = order_id;
        args["reply_hash"] = reply_hash;
        return push_as_pool("anschallenge", args);
    });
}

// The cut_merkle strings become a JSON array in the order given, and an empty vector is sent as an
// empty array.
Result<std::string> AccountInfo::arbitration(int64_t order_id, std::string_view src_data,
                                             const std::vector<std::string>& cut_merkle) const {
    return guarded<std::string>("Arbitration", FaultLog::structured, !empty(), [&]() -> Result<std::string> {
        Json args;
        args["sender"] = key.account;
        args["order_id"] = order_id;
        args["data"] = src_data;
        args["cut_merkle"] = cut_merkle;
        return push_as_pool("arbitration", args);
    });
}

// The chain's action is named "exretire", and its arguments are `from` and `value` where mint uses
// `owner` and `asset`. The amount is converted under kPst, as in mint.
Result<std::string> AccountInfo::burn(std::string_view asset) const {
    return guarded<std::string>("Burn", FaultLog::structured, !empty(), [&]() -> Result<std::string> {
        auto amount = extended_asset(asset, kPst);
        if (!amount) return amount.error();
        Json args;
        args["from"] = key.account;
        args["value"] = *amount;
        args["memo"] = "";
        return push_as_pool("exretire", args);
    });
}

}  // namespace jox::chain
