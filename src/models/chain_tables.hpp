#pragma once
// The tables that mirror what the pool did on the chain and what the chain reports back (prefix quv_).
#include <cstdint>
#include <string>
#include <string_view>

#include "db/table.hpp"
#include "frame/decimal.hpp"

namespace jox::models {

using db::BaseEntity;

// quv_stake: stake, claim, recharge and burn transactions of the pool account.
struct StakeEntity : BaseEntity {
    std::string Asset;
    std::string Symbol;
    double Precision = 0;
    std::string TransactionID;
    std::string TrType;

    static std::string_view TableName() { return "quv_stake"; }
    static const db::Table<StakeEntity>& table();
};

// quv_mint: mint transactions.
struct MintEntity : BaseEntity {
    std::string Asset;
    std::string Symbol;
    double Precision = 0;
    std::string TransactionID;

    static std::string_view TableName() { return "quv_mint"; }
    static const db::Table<MintEntity>& table();
};

// quv_burn: burn transactions.
struct BurnEntity : BaseEntity {
    std::string Asset;
    std::string Symbol;
    double Precision = 0;
    std::string TransactionID;

    static std::string_view TableName() { return "quv_burn"; }
    static const db::Table<BurnEntity>& table();
};

// quv_bill: the pool's bills on the chain market; its memo is the base memo column.
struct BillEntity : BaseEntity {
    std::string Asset;
    double Price = 0;
    std::string Symbol;
    double Precision = 0;
    std::string ExpireOn;
    int64_t ExpireOnWeek = 0;
    double DepositRatio = 0;
    std::string Owner;
    std::string TransactionID;
    std::string BillId;
    int64_t BillState = 0;
    std::string State;
    std::string CurrentPrice;
    std::string UnmatchedAmount;
    std::string MatchedAmount;
    int64_t BenchmarkStakeRate = 0;
    db::Timestamp OrderCreatedAt;
    std::string UnBillTransactionID;
    int64_t OrderCount = 0;
    Decimal BillDividend;
    int64_t FileCount = 0;
    int64_t FileTotal = 0;

    static std::string_view TableName() { return "quv_bill"; }
    static const db::Table<BillEntity>& table();
};

// quv_order: orders placed by the pool as a consumer.
struct OrderEntity : BaseEntity {
    double Pst = 0;
    std::string Owner;
    std::string TransactionID;
    std::string BillId;
    double AllToken = 0;

    static std::string_view TableName() { return "quv_order"; }
    static const db::Table<OrderEntity>& table();
};

// find_quv_order: created by the migration; no operation reads or writes it.
struct FindQuvOrder : BaseEntity {
    std::string Owner;
    std::string Oppo;
    std::string SellQuantity;
    std::string SellSymbol;
    std::string BuyQuantity;
    std::string BuySymbol;
    std::string BillId;
    std::string OrderId;

    static std::string_view TableName() { return "find_quv_order"; }
    static const db::Table<FindQuvOrder>& table();
};

// quv_stake_marker: the pool's market-maker record.
struct StakeMarkerEntity : BaseEntity {
    std::string Eigenvalues;
    std::string Miner;
    std::string CurrentRate;
    std::string MinerRate;
    std::string TotalWeight;
    int64_t BenchmarkStakeRate = 0;
    std::string TransactionID;

    static std::string_view TableName() { return "quv_stake_marker"; }
    static const db::Table<StakeMarkerEntity>& table();
};

// quv_selling_orders: the chain's orders on the pool's bills; its Id is the base id.
struct FindSellingOrder : BaseEntity {
    int64_t Epoch = 0;
    std::string UserPledgeAmount;
    std::string MinerLockPstAmount;
    std::string MinerLockQuvAmount;
    std::string PriceAmount;
    std::string SettlementPledgeAmount;
    std::string LockPledgeAmount;
    int64_t State = 0;
    std::string DeliverStartDate;
    std::string LatestSettlementDate;
    std::string MinerLockRsiAmount;
    std::string MinerRsiAmount;
    std::string UserRsiAmount;
    std::string DepositAmount;
    std::string DepositValid;
    std::string OrderId;
    std::string CancelDate;
    std::string UserId;
    std::string BillId;
    std::string MinerId;
    db::Timestamp OrderCreatedAt;
    std::string ZovId;
    int64_t FileCount = 0;
    int64_t FileTotal = 0;

    static std::string_view TableName() { return "quv_selling_orders"; }
    static const db::Table<FindSellingOrder>& table();
};

// quv_merkle: merkle roots submitted for orders.
struct MerkleEntity : BaseEntity {
    std::string Sender;
    int64_t OrderId = 0;
    std::string MerkleRoot;
    int64_t DataBlockCount = 0;
    std::string TransactionID;
    std::string State;
    std::string Fault;
    int64_t Version = 0;

    static std::string_view TableName() { return "quv_merkle"; }
    static const db::Table<MerkleEntity>& table();
};

// quv_order_challenge: challenges seen on the pool's orders.
struct ChallengeEntity : BaseEntity {
    int64_t OrderId = 0;
    std::string PreMerkleRoot;
    int64_t PreDataBlockCount = 0;
    std::string MerkleRoot;
    int64_t DataBlockCount = 0;
    std::string MerkleSubmitter;
    int64_t DataId = 0;
    std::string HashData;
    int64_t ChallengeTimes = 0;
    std::string Nonce;
    int64_t State = 0;
    std::string UserLock;
    std::string MinerPay;
    std::string ChallengeDate;
    std::string Challenger;

    static std::string_view TableName() { return "quv_order_challenge"; }
    static const db::Table<ChallengeEntity>& table();
};

// quv_order_challenge_resp: the pool's answers to challenges.
struct ChallengeRespEntity : BaseEntity {
    int64_t OrderId = 0;
    std::string Sender;
    std::string TransactionID;
    std::string ReplyHash;
    std::string State;
    std::string Fault;
    std::string BillId;
    std::string FOrderId;
    std::string Cid;
    std::string Nonce;
    int64_t Idx = 0;
    std::string HashData;
    std::string ChallengeDate;
    std::string Challenger;
    int64_t DataId = 0;
    std::string PreMerkleRoot;
    std::string MerkleRoot;
    std::string NonceUser;
    int64_t Version = 0;

    static std::string_view TableName() { return "quv_order_challenge_resp"; }
    static const db::Table<ChallengeRespEntity>& table();
};

// quv_order_arbitration: arbitrations submitted by the pool.
struct ArbitrationEntity : BaseEntity {
    int64_t OrderId = 0;
    std::string Sender;
    std::string TransactionID;
    std::string ReplyHash;
    std::string Data;
    std::string State;
    std::string Fault;
    std::string FOrderId;
    std::string Cid;
    int64_t DataId = 0;
    std::string HashData;
    std::string ChallengeDate;
    std::string Challenger;
    std::string PreMerkleRoot;
    std::string MerkleRoot;
    std::string NonceUser;
    int64_t Version = 0;

    static std::string_view TableName() { return "quv_order_arbitration"; }
    static const db::Table<ArbitrationEntity>& table();
};

// quv_order_arbitration_cutMerkle: one merkle-proof element of an arbitration.
struct ArbitrationCutMerkleEntity : BaseEntity {
    std::string CutMerkle;
    int64_t ArbitrationId = 0;

    static std::string_view TableName() { return "quv_order_arbitration_cutMerkle"; }
    static const db::Table<ArbitrationCutMerkleEntity>& table();
};

// quv_balance: the one table without the base columns and without a primary key; also the balance part
// of a chain table row.
struct Balance {
    std::string Quantity;
    std::string Contract;

    static std::string_view TableName() { return "quv_balance"; }
    static const db::Table<Balance>& table();
};

// The JSON shape of a chain order record from the history indexer (never a table: its id is a text).
struct FindOrder {
    std::string Id;
    db::Timestamp CreatedAt;
    db::Timestamp UpdatedAt;
    db::Timestamp DeletedAt;
    std::string Memo;
    std::string CancelDate;
    std::string DeliverStartDate;
    std::string DepositAmount;
    std::string DepositValid;
    int64_t Epoch = 0;
    std::string OrderId;
    std::string LatestSettlementDate;
    std::string LockPledgeAmount;
    std::string MinerLockQuvAmount;
    std::string MinerLockPstAmount;
    std::string MinerLockRsiAmount;
    std::string MinerRsiAmount;
    std::string PriceAmount;
    std::string SettlementPledgeAmount;
    int64_t State = 0;
    std::string UserPledgeAmount;
    std::string UserRsiAmount;

    static std::string_view TableName() { return "quv_orders"; }
    static const db::Table<FindOrder>& table();
};

}  // namespace jox::models
