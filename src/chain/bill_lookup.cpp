// The id of a bill whose push went through without a trace naming it (the node's answer was lost, or
// carried no bill id): the bill whose creating action the history indexer records under this very
// transaction. Owners, amounts and times are never matched: two bills alike cannot be told apart by them.
#include <chrono>
#include <set>

#include "chain/account_info.hpp"
#include "chain/graphql_query.hpp"
#include "chain/node_error.hpp"
#include "frame/retry.hpp"
#include "frame/utils.hpp"

namespace jox::chain {
namespace {

constexpr int kLookupTries = 3;
constexpr auto kLookupPause = std::chrono::milliseconds(1'000);  // the indexer follows the chain
// The bill of a push just made is among the pool's newest.
constexpr int64_t kNewestBills = 20;

Result<int64_t> bill_id_of(std::string_view text) {
    auto id = frame::parse_decimal_int(text, frame::SignRule::digits_only);
    if (!id || *id <= 0) return make_error("not a bill id");
    return *id;
}

// The one bill whose creating action carries `transaction_id`; an error when none or several do.
Result<int64_t> bill_created_by(const std::vector<indexer::FindTokenRecord>& bills, const std::string& transaction_id) {
    std::set<int64_t> found;
    for (const auto& bill : bills) {
        for (const auto& action : bill.action) {
            if (action.trx_id != transaction_id) continue;
            if (auto id = bill_id_of(bill.id)) found.insert(*id);
        }
    }
    if (found.size() != 1) return make_error("no bill of this transaction");
    return *found.begin();
}

}  // namespace

Result<int64_t> AccountInfo::find_pushed_bill(const std::string& transaction_id) const {
    // A read that fails or finds no bill of this transaction is a failed try.
    auto look_up = [&]() -> Result<int64_t> {
        auto value = query_indexer("find_bill", graphql::bills_with_creating_action(key.account, kNewestBills));
        if (!value) return value.error();
        auto bills = indexer::decode_token_records(*value);
        if (!bills) return bills.error();
        return bill_created_by(*bills, transaction_id);
    };
    const frame::Pause pause = [&](std::chrono::milliseconds how_long) { api->pause(how_long); };
    return frame::with_retries({.tries = kLookupTries, .pause_for = kLookupPause, .pause_after_last = false}, pause,
                               look_up, [](const Result<int64_t>&) {});
}

}  // namespace jox::chain
