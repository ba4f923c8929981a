/*
 * Plain value types for what the indexer answers, and the functions that fill them. A decoder
 * takes a parsed JSON value and returns owned records, which hold copies and do not point into the
 * input. Bills and orders are flat, while token actions nest from FindTokensAction down through
 * RawData and Act to Data. Missing members leave an empty text, 0, false, an empty list or JSON
 * null, so a default cannot be told from a value sent as such.
 */
#pragma once
// Records of the history indexer's answers. Members that a record does not declare are ignored; a
// member of another JSON type, or a date-time that is not RFC 3339, fails the whole answer.
// Date-times are kept as the indexer wrote them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chain/chain_types.hpp"
#include "frame/json.hpp"
#include "frame/result.hpp"

namespace jox::chain::indexer {

// Mirrors the nested `maker` object of a bill.
struct Maker {
    int64_t benchmark_stake_rate = 0;
};

struct FindBill {
    // Filled from the JSON key `created_time`, separately from created_at, which comes from
    // `createdAt`; a bill may have either, both or neither.
    std::string created_time;
    std::string created_at;
    std::string updated_at;
    std::string memo;
    std::string id;
    std::string owner;
    std::string state;
    std::string unmatched_amount;
    std::string matched_amount;
    int64_t price = 0;
    std::string expire_on;
    std::string deposit_ratio;
    Maker maker;
};

// A linked record of which the id alone is kept; empty when the link was absent or null.
struct IdRef {
    std::string id;
};

struct FindSellingOrder {
    std::string id;
    int64_t epoch = 0;
    std::string user_pledge_amount, miner_lock_pst_amount, miner_lock_quv_amount, price_amount,
        settlement_pledge_amount, lock_pledge_amount;
    // A JSON number here and in FindOrder, but a text in FindBill and OrderInfo.
    int64_t state = 0;
    std::string deliver_start_date, latest_settlement_date;
    std::string miner_lock_rsi_amount, miner_rsi_amount, user_rsi_amount, deposit_amount;
    std::string deposit_valid;
    std::string order_id;
    std::string cancel_date;
    IdRef user;
    IdRef bill;
    IdRef miner;
    std::string created_at;
    std::string updated_at;
    std::string memo;
    std::string zov_id;
};

struct FindOrder {
    std::string created_at, updated_at, memo;
    std::string cancel_date, deliver_start_date, id, deposit_amount, deposit_valid;
    int64_t epoch = 0;
    std::string order_id, latest_settlement_date, lock_pledge_amount, miner_lock_quv_amount, miner_lock_pst_amount,
        miner_lock_rsi_amount, miner_rsi_amount, price_amount, settlement_pledge_amount;
    int64_t state = 0;
    std::string user_pledge_amount, user_rsi_amount;
};

struct Receipt {
    std::string receiver, act_digest, global_sequence, recv_sequence;
    // Kept as raw JSON, since the items' form is not checked.
    std::vector<SortedJson> auth_sequence;
    std::string code_sequence, abi_sequence;
};

struct Authorization {
    std::string actor, permission;
};

// An order as it appears inside an action's data. Its amounts are Balance values with quantity and
// contract, where FindOrder has a single text.
struct OrderInfo {
    std::string order_id, user, miner, bill_id;
    Balance user_pledge, miner_lock_pst, miner_lock_quv, price, settlement_pledge, lock_pledge;
    std::string state, deliver_start_date, latest_settlement_date;
    Balance miner_lock_rsi, miner_rsi, user_rsi, deposit;
    std::string epoch, deposit_valid, cancel_date;
};

struct Changed {
    std::string quantity, contract;
};

// At most one of quantity and quantity_text is filled; test quantity_text first, and if it is
// empty, use quantity.
struct Data {
    std::string owner;
    Balance asset;
    Balance quantity;           // `quantity` when the answer holds an asset object
    std::string quantity_text;  // `quantity` when the answer holds an asset text
    Balance quv_asset, pst_asset;
    std::vector<Changed> changed;
    Balance inc, lock_pledge;
    std::string bill_id, order_id, rec_type;
    OrderInfo order_info;
    std::string from, memo, to;
};

struct Act {
    std::string account, name;
    std::vector<Authorization> authorization;
    Data data;
    std::string hex_data;
};

struct AccountRAMDeltas {
    std::string account, delta;
};

struct RawData {
    std::string action_ordinal, creator_action_ordinal, closest_unnotified_ancestor_action_ordinal;
    Receipt receipt;
    std::string receiver;
    Act act;
    bool context_free = false;
    std::string elapsed, console, trx_id, block_num, block_time, producer_block_id;
    std::vector<AccountRAMDeltas> account_ram_deltas;
    // Any JSON value, null when absent.
    SortedJson except, error_code;
    std::string return_value_hex_data;
};

// Keeps the `action` level of the JSON, whose `rawData` member becomes raw_data.
struct ActionRecordHolder {
    RawData raw_data;
};

struct FindTokensAction {
    IdRef account_from;
    SortedJson account_to;  // any JSON value, kept unchanged
    std::string contract_action;
    ActionRecordHolder action;
    int64_t id = 0;
    std::string created_at;
};

struct ActionData {
    std::string bill_id;
    Balance inc;
    std::string owner;
};

// A reduced form of RawData: `bill_id`, `inc` and `owner` come from two levels deeper in the JSON
// than the time and the transaction id.
struct ActionRawData {
    ActionData data;  // `act.data`
    std::string block_time;
    std::string trx_id;
};

// Unlike FindTokensAction, one record holds a list of actions, in the order they were sent; it may
// be empty.
struct FindTokenRecord {
    std::string id;
    std::vector<ActionRawData> action;  // each `action[i].rawData`
    std::string created_at;
};

// Each decodes the value of `data.<field>` of an answer.
Result<std::vector<FindBill>> decode_bills(const SortedJson& value);
Result<std::vector<FindSellingOrder>> decode_selling_orders(const SortedJson& value);
Result<std::vector<FindOrder>> decode_orders(const SortedJson& value);
Result<std::vector<FindTokensAction>> decode_tokens_actions(const SortedJson& value);
Result<std::vector<FindTokenRecord>> decode_token_records(const SortedJson& value);
// Takes a bare integer instead of a list; null counts as 0.
Result<int64_t> decode_count(const SortedJson& value);

}  // namespace jox::chain::indexer
