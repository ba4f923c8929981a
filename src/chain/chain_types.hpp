#pragma once
// Answer types of the chain's node: balances, table rows, the account lookup and the push answer.
#include <cstdint>
#include <string>
#include <vector>

namespace jox::chain {

// One balance of the pool account.
struct Quantity {
    std::string symbol;
    double amount = 0;
};

// An asset object: the asset text and its contract.
struct Balance {
    std::string quantity;
    std::string contract;
};

// One row of the token contract's `accounts` table. The entity-base members stay empty.
struct RowResp {
    std::string id, created_at, updated_at, memo;
    int64_t primary = 0;
    Balance balance;
    bool more = false;
    std::string next_key;
    std::string next_key_bytes;
};

// Table `quvmaker`.
struct MakerRespItem {
    std::string miner;
    std::string current_rate;
    std::string miner_rate;
    std::string total_weight;
    Balance total_staked;
    int64_t benchmark_stake_rate = 0;
};

// Table `quvconfig`.
struct BmRateItem {
    std::string key;
    int64_t value = 0;
};

// Table `bcprice`.
struct Price {
    std::vector<std::string> prices;
    std::string benchmark_price;
};

// Table `innermarker`.
struct InterMakerRespItem {
    Balance tokenx;
    Balance tokeny;
};

// Table `quchallenge`.
struct OrderChallenge {
    int64_t order_id = 0;
    std::string pre_merkle_root;
    int64_t pre_data_block_count = 0;
    std::string merkle_root;
    int64_t data_block_count = 0;
    std::string merkle_submitter;
    int64_t data_id = 0;
    std::string hash_data;
    int64_t challenge_times = 0;
    std::string nonce;
    int64_t state = 0;
    Balance user_lock;
    Balance miner_pay;
    std::string challenge_date;
    std::string challenger;
};

// The account lookup's answer. `linked_actions` keep their count; their contents are not read.
struct LinkedActions {};

struct Keys {
    std::string key;
    int64_t weight = 0;
};

struct RequiredAuth {
    int64_t threshold = 0;
    std::vector<Keys> keys;
};

struct Permissions {
    std::string perm_name;
    std::string parent;
    std::vector<LinkedActions> linked_actions;
    RequiredAuth required_auth;
};

struct OrderAccount {
    std::string id, created_at, updated_at, memo;
    std::string account_name;
    int64_t head_block_num = 0;
    std::string head_block_time;
    bool privileged = false;
    std::string last_code_update;
    std::vector<Permissions> permissions;
};

// A pushed action's result; `bill_id` is read only for the bill action.
struct BillPush {
    std::string transaction_id;
    int64_t bill_id = 0;
};

}  // namespace jox::chain
