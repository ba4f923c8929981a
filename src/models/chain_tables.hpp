#pragma once
// The tables that mirror what the pool did on the chain and what the chain reports back (prefix quv_).
#include <cstdint>
#include <string>
#include <string_view>

#include "db/dialect.hpp"
#include "db/table.hpp"
#include "frame/decimal.hpp"

namespace jox::models {

using db::BaseEntity;

// quv_stake: stake, claim, recharge and burn transactions of the pool account.
struct StakeEntity : BaseEntity {
    std::string asset;
    std::string symbol;
    double precision = 0;
    std::string transaction_id;
    std::string tr_type;

    static std::string_view table_name() { return "quv_stake"; }
    static const db::Table<StakeEntity>& table();
};

// quv_mint: mint transactions.
struct MintEntity : BaseEntity {
    std::string asset;
    std::string symbol;
    double precision = 0;
    std::string transaction_id;

    static std::string_view table_name() { return "quv_mint"; }
    static const db::Table<MintEntity>& table();
};

// quv_burn: burn transactions.
struct BurnEntity : BaseEntity {
    std::string asset;
    std::string symbol;
    double precision = 0;
    std::string transaction_id;

    static std::string_view table_name() { return "quv_burn"; }
    static const db::Table<BurnEntity>& table();
};

// quv_bill: the pool's bills on the chain market; its memo is the base memo column.
struct BillEntity : BaseEntity {
    std::string asset;
    double price = 0;
    std::string symbol;
    double precision = 0;
    std::string expire_on;
    int64_t expire_on_week = 0;
    double deposit_ratio = 0;
    std::string owner;
    std::string transaction_id;
    std::string bill_id;
    int64_t bill_state = 0;
    std::string state;
    std::string current_price;
    std::string unmatched_amount;
    std::string matched_amount;
    int64_t benchmark_stake_rate = 0;
    db::Timestamp order_created_at;
    std::string un_bill_transaction_id;
    int64_t order_count = 0;
    Decimal bill_dividend;
    int64_t file_count = 0;
    int64_t file_total = 0;

    static std::string_view table_name() { return "quv_bill"; }
    static const db::Table<BillEntity>& table();
};

// The key the bill lists order by: the bill id compared byte by byte on every engine ("9" after "10"), as
// an index holds it. MariaDB, which indexes no expression, keeps it as a virtual column of the bills.
inline constexpr std::string_view kBillIdKeyColumn = "bill_id_key";
std::string bill_id_order_key(const db::Dialect& d);

// quv_order: orders placed by the pool as a consumer.
struct OrderEntity : BaseEntity {
    double pst = 0;
    std::string owner;
    std::string transaction_id;
    std::string bill_id;
    double all_token = 0;

    static std::string_view table_name() { return "quv_order"; }
    static const db::Table<OrderEntity>& table();
};

// find_quv_order: created by the migration; no operation reads or writes it.
struct FindQuvOrder : BaseEntity {
    std::string owner;
    std::string oppo;
    std::string sell_quantity;
    std::string sell_symbol;
    std::string buy_quantity;
    std::string buy_symbol;
    std::string bill_id;
    std::string order_id;

    static std::string_view table_name() { return "find_quv_order"; }
    static const db::Table<FindQuvOrder>& table();
};

// quv_stake_marker: the pool's market-maker record.
struct StakeMarkerEntity : BaseEntity {
    std::string eigenvalues;
    std::string miner;
    std::string current_rate;
    std::string miner_rate;
    std::string total_weight;
    int64_t benchmark_stake_rate = 0;
    std::string transaction_id;

    static std::string_view table_name() { return "quv_stake_marker"; }
    static const db::Table<StakeMarkerEntity>& table();
};

// quv_selling_orders: the chain's orders on the pool's bills; its Id is the base id.
struct FindSellingOrder : BaseEntity {
    int64_t epoch = 0;
    std::string user_pledge_amount;
    std::string miner_lock_pst_amount;
    std::string miner_lock_quv_amount;
    std::string price_amount;
    std::string settlement_pledge_amount;
    std::string lock_pledge_amount;
    int64_t state = 0;
    std::string deliver_start_date;
    std::string latest_settlement_date;
    std::string miner_lock_rsi_amount;
    std::string miner_rsi_amount;
    std::string user_rsi_amount;
    std::string deposit_amount;
    std::string deposit_valid;
    std::string order_id;
    std::string cancel_date;
    std::string user_id;
    std::string bill_id;
    std::string miner_id;
    db::Timestamp order_created_at;
    std::string zov_id;
    int64_t file_count = 0;
    int64_t file_total = 0;

    static std::string_view table_name() { return "quv_selling_orders"; }
    static const db::Table<FindSellingOrder>& table();
};

// quv_merkle: merkle roots submitted for orders.
struct MerkleEntity : BaseEntity {
    std::string sender;
    int64_t order_id = 0;
    std::string merkle_root;
    int64_t data_block_count = 0;
    std::string transaction_id;
    std::string state;
    std::string fault;
    int64_t version = 0;

    static std::string_view table_name() { return "quv_merkle"; }
    static const db::Table<MerkleEntity>& table();
};

// quv_order_challenge: challenges seen on the pool's orders.
struct ChallengeEntity : BaseEntity {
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
    std::string user_lock;
    std::string miner_pay;
    std::string challenge_date;
    std::string challenger;

    static std::string_view table_name() { return "quv_order_challenge"; }
    static const db::Table<ChallengeEntity>& table();
};

// quv_order_challenge_resp: the pool's answers to challenges.
struct ChallengeRespEntity : BaseEntity {
    int64_t order_id = 0;
    std::string sender;
    std::string transaction_id;
    std::string reply_hash;
    std::string state;
    std::string fault;
    std::string bill_id;
    std::string f_order_id;
    std::string cid;
    std::string nonce;
    int64_t idx = 0;
    std::string hash_data;
    std::string challenge_date;
    std::string challenger;
    int64_t data_id = 0;
    std::string pre_merkle_root;
    std::string merkle_root;
    std::string nonce_user;
    int64_t version = 0;

    static std::string_view table_name() { return "quv_order_challenge_resp"; }
    static const db::Table<ChallengeRespEntity>& table();
};

// quv_order_arbitration: arbitrations submitted by the pool.
struct ArbitrationEntity : BaseEntity {
    int64_t order_id = 0;
    std::string sender;
    std::string transaction_id;
    std::string reply_hash;
    std::string data;
    std::string state;
    std::string fault;
    std::string f_order_id;
    std::string cid;
    int64_t data_id = 0;
    std::string hash_data;
    std::string challenge_date;
    std::string challenger;
    std::string pre_merkle_root;
    std::string merkle_root;
    std::string nonce_user;
    int64_t version = 0;

    static std::string_view table_name() { return "quv_order_arbitration"; }
    static const db::Table<ArbitrationEntity>& table();
};

// quv_order_arbitration_cutMerkle: one merkle-proof element of an arbitration.
struct ArbitrationCutMerkleEntity : BaseEntity {
    std::string cut_merkle;
    int64_t arbitration_id = 0;

    static std::string_view table_name() { return "quv_order_arbitration_cutMerkle"; }
    static const db::Table<ArbitrationCutMerkleEntity>& table();
};

// quv_balance: the one table without the base columns and without a primary key; also the balance part
// of a chain table row.
struct Balance {
    std::string quantity;
    std::string contract;

    static std::string_view table_name() { return "quv_balance"; }
    static const db::Table<Balance>& table();
};

// The JSON shape of a chain order record from the history indexer (never a table: its id is a text).
struct FindOrder {
    std::string id;
    db::Timestamp created_at;
    db::Timestamp updated_at;
    db::Timestamp deleted_at;
    std::string memo;
    std::string cancel_date;
    std::string deliver_start_date;
    std::string deposit_amount;
    std::string deposit_valid;
    int64_t epoch = 0;
    std::string order_id;
    std::string latest_settlement_date;
    std::string lock_pledge_amount;
    std::string miner_lock_quv_amount;
    std::string miner_lock_pst_amount;
    std::string miner_lock_rsi_amount;
    std::string miner_rsi_amount;
    std::string price_amount;
    std::string settlement_pledge_amount;
    int64_t state = 0;
    std::string user_pledge_amount;
    std::string user_rsi_amount;

    static std::string_view table_name() { return "quv_orders"; }
    static const db::Table<FindOrder>& table();
};

}  // namespace jox::models
