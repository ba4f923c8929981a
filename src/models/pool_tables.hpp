/*
 * Declares six row types that derive from BaseEntity and add their own fields, together with the
 * two static functions that link each to its database table. table_name() returns a view of a
 * string literal, so the view never dangles, and table() gives the column mapping built on first
 * use. Numbers and flags have initialisers, so a freshly made row holds 0 or false instead of an
 * indeterminate value.
 */
#pragma once
// The tables that describe the pool itself: administrator accounts, miners, order-space allotments, the
// pool's chain account and identity, and the last chain snapshot.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/table.hpp"

namespace jox::models {

using db::BaseEntity;

struct AccountEntity : BaseEntity {
    std::string username;
    std::string password;  // bcrypt hash: never in a log
    // Empty is distinct from 0: a row with no status has no value here, so test has_value() before
    // reading it.
    std::optional<int64_t> status;
    std::string quv_account;

    static std::string_view table_name() { return "account"; }
    static const db::Table<AccountEntity>& table();
};

struct MinerEntity : BaseEntity {
    std::string ipaddress;
    std::string space;
    std::string token;
    std::string status;
    std::string access_key;
    std::string secret_key;  // never in a log
    int64_t weight = 0;
    std::string miner_type;
    std::string bucket;
    std::string quv_account;
    std::string buckets_usage;
    int64_t port = 0;
    std::string address;
    // Separate from the deleted_at that comes with the base columns; setting one doesn't change
    // the other.
    int64_t is_delete = 0;
    bool is_pin = false;
    std::string pin_size;
    int64_t expire_on_week = 0;
    std::string stake_asset;
    std::string peer_id;
    std::string rpc;
    std::string token_key;
    std::string pellam_id;

    static std::string_view table_name() { return "miner_config"; }
    static const db::Table<MinerEntity>& table();
};

struct MinerSpaceDistribute : BaseEntity {
    int64_t miner_id = 0;
    std::string order_id;
    std::string bill_id;
    // Held as text, so it must be converted before adding or comparing: as text "10" sorts before
    // "9".
    std::string space;
    // Part of the index that serves the sum of a miner's locked space, so changing it on a stored
    // row also moves that row's index entry.
    bool lock = false;

    static std::string_view table_name() { return "miner_space_dis"; }
    static const db::Table<MinerSpaceDistribute>& table();
};

struct MPAsset : BaseEntity {
    std::string mp_asset_id;
    std::string account;
    double total_size = 0;
    double total_rsi = 0;
    double total_quv = 0;
    double owner_quv = 0;
    std::string auth_key;

    static std::string_view table_name() { return "miner_pool_asset"; }
    static const db::Table<MPAsset>& table();
};

struct MPDetail : BaseEntity {
    std::string version;
    std::string eigenvalues;
    std::string miner_pool_id;
    std::string chain_status;
    std::string ipaddress;
    std::string p2p;

    static std::string_view table_name() { return "miner_pool_detail"; }
    static const db::Table<MPDetail>& table();
};

struct ChainInfo : BaseEntity {
    std::string server_version;
    std::string chain_id;
    int64_t head_block_num = 0;
    int64_t last_irreversible_block_num = 0;
    std::string last_irreversible_block_id;
    std::string head_block_id;
    // Text, unlike the block numbers beside it; parse it before any time calculation.
    std::string head_block_time;
    std::string head_block_producer;
    int64_t virtual_block_cpu_limit = 0;
    int64_t virtual_block_net_limit = 0;
    int64_t block_cpu_limit = 0;
    int64_t block_net_limit = 0;
    std::string server_version_string;
    int64_t fork_db_head_block_num = 0;
    std::string fork_db_head_block_id;
    std::string server_full_version_string;
    int64_t total_cpu_weight = 0;
    int64_t total_net_weight = 0;
    int64_t earliest_available_block_num = 0;
    std::string last_irreversible_block_time;

    static std::string_view table_name() { return "chain_info"; }
    static const db::Table<ChainInfo>& table();
};

}  // namespace jox::models
