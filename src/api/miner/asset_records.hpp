#pragma once
// The pool account's token actions flattened into asset records: one record per amount an action
// carries, records equal in every field kept once.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chain/indexer_records.hpp"
#include "frame/json.hpp"
#include "web/json.hpp"

namespace jox::api::miner {

struct AssetRecord {
    std::string account_from;
    SortedJson account_to;  // as the indexer gave it
    std::string contract_action;
    std::string name;
    std::string quantity;
    std::string asset_type;
    std::string pst_quantity;
    std::string pst_asset_type;
    std::string trx_id;
    std::string block_num;
    std::string block_time;
    int64_t id = 0;
    std::string created_at;
    std::string record_type;
    std::string bill_id;
    std::string order_id;
    std::string rec_type;

    bool operator==(const AssetRecord&) const = default;
};

// The records of `actions` in the order received; `pool_account` tells outgoing transfers apart.
std::vector<AssetRecord> flatten_token_actions(const std::vector<chain::indexer::FindTokensAction>& actions,
                                               std::string_view pool_account);

Json to_json(const AssetRecord& record);

}  // namespace jox::api::miner
