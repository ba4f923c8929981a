#pragma once
// Reads and writes of the tables behind the storage service: miner_space_dis, miner_config,
// quv_selling_orders, quv_bill and quv_merkle. Every statement binds its values and sees only rows that
// are not soft-deleted. Database errors come back as errors, never as empty results.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "frame/result.hpp"
#include "storage/sql_session.hpp"

namespace jox::storage {

// A locked share of one order's space (miner_space_dis).
struct LockedShare {
    int64_t id = 0;
    int64_t miner_id = 0;
    std::string bill_id;
    std::string space;  // whole GiB as decimal text
};

// A miner_config row, the columns the allocation and its answer use.
struct MinerRow {
    int64_t id = 0;
    std::string ipaddress, space, token, status, access_key, secret_key;
    int64_t weight = 0;
    std::string miner_type, bucket;
    int64_t port = 0;
    std::string address;
    bool is_pin = false;
    std::string pin_size;
    int64_t expire_on_week = 0;
    std::string stake_asset, peer_id, rpc, token_key, pellam_id;
};

// The columns of a quv_selling_orders row that the storage service reads.
struct SellingOrderRow {
    std::string bill_id;
    std::string user_id;
    std::string miner_lock_pst_amount;
};

// A quv_merkle row as the storage service writes it.
struct MerkleRow {
    int64_t id = 0;
    std::string created_at;  // "YYYY-MM-DD HH:MM:SS.ffffff" UTC; empty for a row never stored
    std::string updated_at;
    std::string memo;
    std::string sender;
    int64_t order_id = 0;
    std::string merkle_root;
    int64_t data_block_count = 0;
    std::string transaction_id;
    std::string state;
    std::string fault;
    int64_t version = 0;
};

// The order's locked shares, in id order.
Result<std::vector<LockedShare>> read_locked_shares(soci::session& sql, const std::string& order_key);
// The first selling-order row of the order, if any.
Result<std::optional<SellingOrderRow>> read_selling_order(soci::session& sql, const std::string& order_key);
// The memo of the first bill with this bill id, if any.
Result<std::optional<std::string>> read_bill_memo(soci::session& sql, const std::string& bill_id);
// Miners with status "active" and is_delete 0, in id order.
Result<std::vector<MinerRow>> read_active_miners(soci::session& sql);
// Locked space per miner over all orders, in one grouped query; a text counts as the whole number it
// starts with ("7x" as 7, "1.5" as 1, "abc" as 0) on every engine.
Result<std::map<int64_t, int64_t>> read_locked_totals(soci::session& sql);
// The live miners that hold shares of the order, by id.
Result<std::map<int64_t, MinerRow>> read_order_miners(soci::session& sql, const std::string& order_key);
// Writes one locked share.
Status insert_locked_share(soci::session& sql, int64_t miner_id, const std::string& order_key,
                           const std::string& bill_id, int64_t space);
// Stores the row with new creation and update times; answers the row with its id and times set.
Result<MerkleRow> insert_merkle_row(soci::session& sql, MerkleRow row);

}  // namespace jox::storage
