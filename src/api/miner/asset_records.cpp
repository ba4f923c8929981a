/*
 * Flattens indexer actions into flat records and renders them as JSON. For each action the shared
 * fields are filled once, then every amount text that splits into a number and a symbol gets its
 * own copy of them. A record goes into the result only if no equal one is there yet, so the output
 * keeps the order of the actions and, within an action, the order of the candidate amounts.
 */
#include "api/miner/asset_records.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "frame/json.hpp"

namespace jox::api::miner {
namespace {

constexpr std::string_view kExternalTransfer = "extransfer";
constexpr std::string_view kLiquidityRecord = "liqrec";
constexpr std::string_view kOrderRecord = "orderrec";
constexpr std::string_view kRamFeeAccount = "quv.ramfee";

// The first and second piece of an amount text split at blanks ("5.0000 QUV" -> "5.0000", "QUV");
// nothing when the text holds no blank.
std::optional<std::pair<std::string, std::string>> split_amount(const std::string& text) {
    auto blank = text.find(' ');
    // Absent amounts arrive as empty texts and drop out here, so the candidate list need not
    // filter them.
    if (blank == std::string::npos) return std::nullopt;
    auto next = text.find(' ', blank + 1);
    // In "5.0000 QUV" the blank is at 6 and no second one follows, so the symbol runs to the end.
    // In "5.0000 QUV memo" the second blank at 10 gives a length of 10 - 6 - 1 = 3, and the rest
    // is ignored.
    return std::pair{text.substr(0, blank),
                     text.substr(blank + 1, next == std::string::npos ? next : next - blank - 1)};
}

// The amount texts an action carries, in their fixed order.
std::vector<std::string> candidate_amounts(const chain::indexer::Act& act) {
    const auto& data = act.data;
    std::vector<std::string> out;
    // Only the QUV side of a liquidity record is a candidate; its PST side travels in the separate
    // pst fields.
    if (act.name == kLiquidityRecord) out.push_back(data.quv_asset.quantity);
    out.push_back(data.order_info.miner_lock_pst.quantity);
    out.push_back(data.asset.quantity);
    // A quantity sent to the RAM fee account yields no record of its own.
    if (!data.quantity.quantity.empty() && data.to != kRamFeeAccount) out.push_back(data.quantity.quantity);
    out.push_back(data.inc.quantity);
    out.push_back(data.lock_pledge.quantity);
    // The list may be empty, so its front is read only after the test; later entries are not used.
    if (!data.changed.empty()) out.push_back(data.changed.front().quantity);
    return out;
}

AssetRecord common_fields(const chain::indexer::FindTokensAction& action, std::string_view pool_account) {
    const auto& raw = action.action.raw_data;
    const auto& data = raw.act.data;
    AssetRecord r;
    r.account_from = action.account_from.id;
    r.account_to = action.account_to;
    r.contract_action = action.contract_action;
    r.name = raw.act.name;
    r.trx_id = raw.trx_id;
    r.block_num = raw.block_num;
    r.block_time = raw.block_time;
    r.id = action.id;
    r.created_at = action.created_at;
    r.record_type = r.name;
    // Direction is judged by the sender alone: a transfer not sent by the pool account counts as
    // incoming. Other actions keep their name as the record type.
    if (r.name == kExternalTransfer) r.record_type = r.account_from == pool_account ? "transfer_out" : "transfer_in";
    // Order records carry their ids inside order_info, other actions directly in the data.
    const bool order_record = r.name == kOrderRecord;
    r.bill_id = order_record ? data.order_info.bill_id : data.bill_id;
    r.order_id = order_record ? data.order_info.order_id : data.order_id;
    r.rec_type = data.rec_type;
    return r;
}

}  // namespace

std::vector<AssetRecord> flatten_token_actions(const std::vector<chain::indexer::FindTokensAction>& actions,
                                               std::string_view pool_account) {
    std::vector<AssetRecord> records;
    for (const auto& action : actions) {
        const auto& act = action.action.raw_data.act;
        const AssetRecord common = common_fields(action, pool_account);
        // A liquidity record's PST side, from this action only.
        std::optional<std::pair<std::string, std::string>> pst;
        if (act.name == kLiquidityRecord && !act.data.quv_asset.quantity.empty())
            pst = split_amount(act.data.pst_asset.quantity);
        for (const auto& text : candidate_amounts(act)) {
            auto amount = split_amount(text);
            if (!amount) continue;
            AssetRecord record = common;
            record.quantity = amount->first;
            record.asset_type = amount->second;
            // Copied, not moved, because each amount of the same action gets this PST pair.
            if (pst) std::tie(record.pst_quantity, record.pst_asset_type) = *pst;
            // An action naming "5.0000 QUV" both as asset and as quantity yields one record.
            // Equality includes the action's id, so equal amounts of actions with different ids
            // stay apart. The search scans all records so far, so its cost grows with the square
            // of their number.
            if (std::find(records.begin(), records.end(), record) == records.end())
                records.push_back(std::move(record));
        }
    }
    return records;
}

Json to_json(const AssetRecord& r) {
    return Json{{"account_from", r.account_from},
                {"account_to", r.account_to},
                {"contract_action", r.contract_action},
                {"name", r.name},
                {"quantity", r.quantity},
                {"assetType", r.asset_type},
                {"pst_quantity", r.pst_quantity},
                {"pst_asset_type", r.pst_asset_type},
                {"trx_id", r.trx_id},
                {"block_num", r.block_num},
                {"block_time", r.block_time},
                {"id", r.id},
                {"createdAt", r.created_at},
                {"record_type", r.record_type},
                {"bill_id", r.bill_id},
                {"order_id", r.order_id},
                {"rec_type", r.rec_type}};
}

}  // namespace jox::api::miner
