#include "models/chain_tables.hpp"

namespace jox::models {

template <class Row>
using C = db::Column<Row>;

const db::Table<StakeEntity>& StakeEntity::table() {
    using R = StakeEntity;
    static const auto t = db::based_table<R>(TableName(), {
        C<R>("asset", "asset", &R::Asset),
        C<R>("symbol", "symbol", &R::Symbol),
        C<R>("precision", "precision", &R::Precision),
        C<R>("transaction_id", "transaction_id", &R::TransactionID),
        C<R>("tr_type", "tr_type", &R::TrType),
    });
    return t;
}

const db::Table<MintEntity>& MintEntity::table() {
    using R = MintEntity;
    static const auto t = db::based_table<R>(TableName(), {
        C<R>("asset", "asset", &R::Asset),
        C<R>("symbol", "symbol", &R::Symbol),
        C<R>("precision", "precision", &R::Precision),
        C<R>("transaction_id", "transaction_id", &R::TransactionID),
    });
    return t;
}

const db::Table<BurnEntity>& BurnEntity::table() {
    using R = BurnEntity;
    static const auto t = db::based_table<R>(TableName(), {
        C<R>("asset", "asset", &R::Asset),
        C<R>("symbol", "symbol", &R::Symbol),
        C<R>("precision", "precision", &R::Precision),
        C<R>("transaction_id", "transaction_id", &R::TransactionID),
    });
    return t;
}

const db::Table<BillEntity>& BillEntity::table() {
    using R = BillEntity;
    // The bill loop finds each bill by its chain id.
    static const auto t = db::with_indexes(db::based_table<R>(TableName(), {
        C<R>("asset", "asset", &R::Asset),
        C<R>("price", "price", &R::Price),
        C<R>("symbol", "symbol", &R::Symbol),
        C<R>("precision", "precision", &R::Precision),
        C<R>("expire_on", "expire_on", &R::ExpireOn),
        C<R>("expire_on_week", "expire_on_week", &R::ExpireOnWeek),
        C<R>("deposit_ratio", "deposit_ratio", &R::DepositRatio),
        C<R>("owner", "owner", &R::Owner),
        C<R>("transaction_id", "transaction_id", &R::TransactionID),
        C<R>("bill_id", "bill_id", &R::BillId).keyed_text(),
        C<R>("bill_state", "bill_state", &R::BillState),
        C<R>("state", "state", &R::State),
        C<R>("current_price", "current_price", &R::CurrentPrice),
        C<R>("unmatched_amount", "unmatched_amount", &R::UnmatchedAmount),
        C<R>("matched_amount", "matched_amount", &R::MatchedAmount),
        C<R>("benchmark_stake_rate", "benchmark_stake_rate", &R::BenchmarkStakeRate),
        C<R>("order_created_at", "order_created_at", &R::OrderCreatedAt),
        C<R>("un_bill_transaction_id", "un_bill_transaction_id", &R::UnBillTransactionID),
        C<R>("order_count", "order_count", &R::OrderCount),
        C<R>("bill_dividend", "bill_dividend", &R::BillDividend),
        C<R>("file_count", "file_count", &R::FileCount),
        C<R>("file_total", "file_total", &R::FileTotal),
    }), {{"bill_id"}});
    return t;
}

const db::Table<OrderEntity>& OrderEntity::table() {
    using R = OrderEntity;
    static const auto t = db::based_table<R>(TableName(), {
        C<R>("pst", "pst", &R::Pst),
        C<R>("owner", "owner", &R::Owner),
        C<R>("transaction_id", "transaction_id", &R::TransactionID),
        C<R>("bill_id", "bill_id", &R::BillId),
        C<R>("all_token", "allToken", &R::AllToken),
    });
    return t;
}

const db::Table<FindQuvOrder>& FindQuvOrder::table() {
    using R = FindQuvOrder;
    static const auto t = db::based_table<R>(TableName(), {
        C<R>("owner", "owner", &R::Owner),
        C<R>("oppo", "oppo", &R::Oppo),
        C<R>("sell_quantity", "sell_quantity", &R::SellQuantity),
        C<R>("sell_symbol", "sell_symbol", &R::SellSymbol),
        C<R>("buy_quantity", "buy_quantity", &R::BuyQuantity),
        C<R>("buy_symbol", "buy_symbol", &R::BuySymbol),
        C<R>("bill_id", "bill_id", &R::BillId),
        C<R>("order_id", "order_id", &R::OrderId),
    });
    return t;
}

const db::Table<StakeMarkerEntity>& StakeMarkerEntity::table() {
    using R = StakeMarkerEntity;
    static const auto t = db::based_table<R>(TableName(), {
        C<R>("eigenvalues", "eigenvalues", &R::Eigenvalues),
        C<R>("miner", "miner", &R::Miner),
        C<R>("current_rate", "current_rate", &R::CurrentRate),
        C<R>("miner_rate", "miner_rate", &R::MinerRate),
        C<R>("total_weight", "total_weight", &R::TotalWeight),
        C<R>("benchmark_stake_rate", "benchmark_stake_rate", &R::BenchmarkStakeRate),
        C<R>("transaction_id", "transaction_id", &R::TransactionID),
    });
    return t;
}

const db::Table<FindSellingOrder>& FindSellingOrder::table() {
    using R = FindSellingOrder;
    // The selling-order loop finds orders by id and counts them per bill.
    static const auto t = db::with_indexes(db::based_table<R>(TableName(), {
        C<R>("epoch", "epoch", &R::Epoch),
        C<R>("user_pledge_amount", "user_pledge_amount", &R::UserPledgeAmount),
        C<R>("miner_lock_pst_amount", "miner_lock_pst_amount", &R::MinerLockPstAmount),
        C<R>("miner_lock_quv_amount", "miner_lock_quv_amount", &R::MinerLockQuvAmount),
        C<R>("price_amount", "price_amount", &R::PriceAmount),
        C<R>("settlement_pledge_amount", "settlement_pledge_amount", &R::SettlementPledgeAmount),
        C<R>("lock_pledge_amount", "lock_pledge_amount", &R::LockPledgeAmount),
        C<R>("state", "state", &R::State),
        C<R>("deliver_start_date", "deliver_start_date", &R::DeliverStartDate),
        C<R>("latest_settlement_date", "latest_settlement_date", &R::LatestSettlementDate),
        C<R>("miner_lock_rsi_amount", "miner_lock_rsi_amount", &R::MinerLockRsiAmount),
        C<R>("miner_rsi_amount", "miner_rsi_amount", &R::MinerRsiAmount),
        C<R>("user_rsi_amount", "user_rsi_amount", &R::UserRsiAmount),
        C<R>("deposit_amount", "deposit_amount", &R::DepositAmount),
        C<R>("deposit_valid", "deposit_valid", &R::DepositValid),
        C<R>("order_id", "order_id", &R::OrderId).keyed_text(),
        C<R>("cancel_date", "cancel_date", &R::CancelDate),
        C<R>("user_id", "user_id", &R::UserId),
        C<R>("bill_id", "bill_id", &R::BillId).keyed_text(),
        C<R>("miner_id", "miner_id", &R::MinerId),
        C<R>("order_created_at", "order_created_at", &R::OrderCreatedAt),
        C<R>("zov_id", "zov_id", &R::ZovId),
        C<R>("file_count", "file_count", &R::FileCount),
        C<R>("file_total", "file_total", &R::FileTotal),
    }), {{"order_id"}, {"bill_id"}});
    return t;
}

const db::Table<MerkleEntity>& MerkleEntity::table() {
    using R = MerkleEntity;
    // The challenge loop reads an order's merkle rows.
    static const auto t = db::with_indexes(db::based_table<R>(TableName(), {
        C<R>("sender", "sender", &R::Sender),
        C<R>("order_id", "order_id", &R::OrderId),
        C<R>("merkle_root", "merkle_root", &R::MerkleRoot),
        C<R>("data_block_count", "data_block_count", &R::DataBlockCount),
        C<R>("transaction_id", "transaction_id", &R::TransactionID),
        C<R>("state", "state", &R::State),
        C<R>("fault", "fault", &R::Fault),
        C<R>("version", "version", &R::Version),
    }), {{"order_id"}});
    return t;
}

const db::Table<ChallengeEntity>& ChallengeEntity::table() {
    using R = ChallengeEntity;
    // Challenges are mirrored by order and date.
    static const auto t = db::with_indexes(db::based_table<R>(TableName(), {
        C<R>("order_id", "order_id", &R::OrderId),
        C<R>("pre_merkle_root", "pre_merkle_root", &R::PreMerkleRoot),
        C<R>("pre_data_block_count", "pre_data_block_count", &R::PreDataBlockCount),
        C<R>("merkle_root", "merkle_root", &R::MerkleRoot),
        C<R>("data_block_count", "data_block_count", &R::DataBlockCount),
        C<R>("merkle_submitter", "merkle_submitter", &R::MerkleSubmitter),
        C<R>("data_id", "data_id", &R::DataId),
        C<R>("hash_data", "hash_data", &R::HashData),
        C<R>("challenge_times", "challenge_times", &R::ChallengeTimes),
        C<R>("nonce", "nonce", &R::Nonce),
        C<R>("state", "state", &R::State),
        C<R>("user_lock", "user_lock", &R::UserLock),
        C<R>("miner_pay", "miner_pay", &R::MinerPay),
        C<R>("challenge_date", "challenge_date", &R::ChallengeDate).keyed_text(),
        C<R>("challenger", "challenger", &R::Challenger),
    }), {{"order_id", "challenge_date"}});
    return t;
}

const db::Table<ChallengeRespEntity>& ChallengeRespEntity::table() {
    using R = ChallengeRespEntity;
    // Answers are read per order.
    static const auto t = db::with_indexes(db::based_table<R>(TableName(), {
        C<R>("order_id", "order_id", &R::OrderId),
        C<R>("sender", "sender", &R::Sender),
        C<R>("transaction_id", "transaction_id", &R::TransactionID),
        C<R>("reply_hash", "reply_hash", &R::ReplyHash),
        C<R>("state", "state", &R::State),
        C<R>("fault", "fault", &R::Fault),
        C<R>("bill_id", "bill_id", &R::BillId),
        C<R>("f_order_id", "f_order_id", &R::FOrderId),
        C<R>("cid", "cid", &R::Cid),
        C<R>("nonce", "nonce", &R::Nonce),
        C<R>("idx", "idx", &R::Idx),
        C<R>("hash_data", "hash_data", &R::HashData),
        C<R>("challenge_date", "challenge_date", &R::ChallengeDate),
        C<R>("challenger", "challenger", &R::Challenger),
        C<R>("data_id", "data_id", &R::DataId),
        C<R>("pre_merkle_root", "pre_merkle_root", &R::PreMerkleRoot),
        C<R>("merkle_root", "merkle_root", &R::MerkleRoot),
        C<R>("nonce_user", "nonce_user", &R::NonceUser),
        C<R>("version", "version", &R::Version),
    }), {{"order_id"}});
    return t;
}

const db::Table<ArbitrationEntity>& ArbitrationEntity::table() {
    using R = ArbitrationEntity;
    static const auto t = db::based_table<R>(TableName(), {
        C<R>("order_id", "order_id", &R::OrderId),
        C<R>("sender", "sender", &R::Sender),
        C<R>("transaction_id", "transaction_id", &R::TransactionID),
        C<R>("reply_hash", "reply_hash", &R::ReplyHash),
        C<R>("data", "data", &R::Data),
        C<R>("state", "state", &R::State),
        C<R>("fault", "fault", &R::Fault),
        C<R>("f_order_id", "f_order_id", &R::FOrderId),
        C<R>("cid", "cid", &R::Cid),
        C<R>("data_id", "data_id", &R::DataId),
        C<R>("hash_data", "hash_data", &R::HashData),
        C<R>("challenge_date", "challenge_date", &R::ChallengeDate),
        C<R>("challenger", "challenger", &R::Challenger),
        C<R>("pre_merkle_root", "pre_merkle_root", &R::PreMerkleRoot),
        C<R>("merkle_root", "merkle_root", &R::MerkleRoot),
        C<R>("nonce_user", "nonce_user", &R::NonceUser),
        C<R>("version", "version", &R::Version),
    });
    return t;
}

const db::Table<ArbitrationCutMerkleEntity>& ArbitrationCutMerkleEntity::table() {
    using R = ArbitrationCutMerkleEntity;
    static const auto t = db::based_table<R>(TableName(), {
        C<R>("cut_merkle", "cut_merkle", &R::CutMerkle),
        C<R>("arbitration_id", "arbitration_id", &R::ArbitrationId),
    });
    return t;
}

const db::Table<Balance>& Balance::table() {
    using R = Balance;
    static const db::Table<R> t{TableName(), false, {C<R>("quantity", "quantity", &R::Quantity), C<R>("contract", "contract", &R::Contract)}, {}, {}};
    return t;
}

const db::Table<FindOrder>& FindOrder::table() {
    using R = FindOrder;
    static const db::Table<R> t{TableName(), false, {
        C<R>("id", "id", &R::Id),
        C<R>("created_at", "createdAt", &R::CreatedAt),
        C<R>("updated_at", "updatedAt", &R::UpdatedAt),
        C<R>("deleted_at", "", &R::DeletedAt),
        C<R>("memo", "memo", &R::Memo),
        C<R>("cancel_date", "cancel_date", &R::CancelDate),
        C<R>("deliver_start_date", "deliver_start_date", &R::DeliverStartDate),
        C<R>("deposit_amount", "deposit_amount", &R::DepositAmount),
        C<R>("deposit_valid", "deposit_valid", &R::DepositValid),
        C<R>("epoch", "epoch", &R::Epoch),
        C<R>("order_id", "order_id", &R::OrderId),
        C<R>("latest_settlement_date", "latest_settlement_date", &R::LatestSettlementDate),
        C<R>("lock_pledge_amount", "lock_pledge_amount", &R::LockPledgeAmount),
        C<R>("miner_lock_quv_amount", "miner_lock_quv_amount", &R::MinerLockQuvAmount),
        C<R>("miner_lock_pst_amount", "miner_lock_pst_amount", &R::MinerLockPstAmount),
        C<R>("miner_lock_rsi_amount", "miner_lock_rsi_amount", &R::MinerLockRsiAmount),
        C<R>("miner_rsi_amount", "miner_rsi_amount", &R::MinerRsiAmount),
        C<R>("price_amount", "price_amount", &R::PriceAmount),
        C<R>("settlement_pledge_amount", "settlement_pledge_amount", &R::SettlementPledgeAmount),
        C<R>("state", "state", &R::State),
        C<R>("user_pledge_amount", "user_pledge_amount", &R::UserPledgeAmount),
        C<R>("user_rsi_amount", "user_rsi_amount", &R::UserRsiAmount),
    }, {}, {}};
    return t;
}

}  // namespace jox::models
