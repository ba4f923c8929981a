// The id of a bill whose push went through without its trace (the node's answer was lost): the pool's
// active bills on the history indexer, matched by owner, expiry to the second and offered amount.
#include <chrono>

#include "chain/account_info.hpp"
#include "chain/asset.hpp"
#include "chain/chain_time.hpp"
#include "chain/node_error.hpp"
#include "frame/decimal.hpp"
#include "frame/retry.hpp"
#include "frame/utils.hpp"

namespace jox::chain {
namespace {

constexpr int kLookupTries = 3;
constexpr auto kLookupPause = std::chrono::milliseconds(1'000);  // the indexer follows the chain

std::string_view first_piece(std::string_view text) { return text.substr(0, text.find(' ')); }

// "2024-01-01T00:00:00" followed by nothing, "Z", a zero fraction or a zero offset.
bool same_instant(std::string_view indexer_time, std::string_view chain_time) {
    if (indexer_time.substr(0, chain_time.size()) != chain_time) return false;
    std::string_view rest = indexer_time.substr(chain_time.size());
    if (!rest.empty() && rest.front() == '.') {
        rest.remove_prefix(1);
        while (!rest.empty() && rest.front() == '0') rest.remove_prefix(1);
    }
    return rest.empty() || rest == "Z" || rest == "+00:00";
}

bool same_amount(std::string_view indexer_amount, std::string_view asset) {
    auto a = Decimal::parse(first_piece(indexer_amount));
    auto b = Decimal::parse(first_piece(asset));
    return a && b && *a == *b;
}

Result<int64_t> bill_id_of(std::string_view text) {
    auto id = frame::parse_decimal_int(text, frame::SignRule::minus_only);
    if (!id || *id <= 0) return make_error("not a bill id");
    return *id;
}

}  // namespace

Result<int64_t> AccountInfo::find_pushed_bill(const PushedTransaction& pushed, Seconds expiry,
                                              std::string_view asset) const {
    auto expiry_text = chain_time_text(expiry);
    auto offered = asset_text(asset, kPst);
    if (!expiry_text || !offered) return lost_push_error(pushed);
    // A read that fails, finds no such bill or finds several is a failed try.
    auto look_up = [&]() -> Result<int64_t> {
        auto bills = get_bill_ids();
        if (!bills) return bills.error();
        std::vector<int64_t> found;
        for (const auto& bill : *bills) {
            if (bill.owner != key.account || !same_instant(bill.expire_on, *expiry_text)) continue;
            if (!same_amount(bill.unmatched_amount, *offered)) continue;
            if (auto id = bill_id_of(bill.id)) found.push_back(*id);
        }
        if (found.size() != 1) return make_error("not one matching bill");
        return found.front();
    };
    const frame::Pause pause = [&](std::chrono::milliseconds how_long) { api->pause(how_long); };
    auto id = frame::with_retries({.tries = kLookupTries, .pause_for = kLookupPause, .pause_after_last = false}, pause,
                                  look_up, [](const Result<int64_t>&) {});
    if (id) return id;
    return node_fault_error("bill pushed as transaction " + pushed.transaction_id +
                                ", but the node's answer with its bill id was lost and the bill was not found (" +
                                pushed.lost_reason + ")",
                            NodeFault::answer_lost);
}

}  // namespace jox::chain
