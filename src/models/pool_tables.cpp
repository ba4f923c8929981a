#include "models/pool_tables.hpp"

namespace jox::models {

template <class Row>
using C = db::Column<Row>;

const db::Table<AccountEntity>& AccountEntity::table() {
    using R = AccountEntity;
    static const auto t = db::based_table<R>(TableName(), {
        C<R>("username", "username", &R::Username),
        C<R>("password", "password", &R::Password),
        C<R>("status", "status", &R::Status),
        C<R>("quv_account", "quv_account", &R::QuvAccount),
    });
    return t;
}

const db::Table<MinerEntity>& MinerEntity::table() {
    using R = MinerEntity;
    static const auto t = db::based_table<R>(TableName(), {
        C<R>("ipaddress", "ipaddress", &R::Ipaddress),
        C<R>("space", "space", &R::Space),
        C<R>("token", "token", &R::Token),
        C<R>("status", "status", &R::Status),
        C<R>("access_key", "access_key", &R::AccessKey),
        C<R>("secret_key", "secret_key", &R::SecretKey),
        C<R>("weight", "weight", &R::Weight),
        C<R>("miner_type", "miner_type", &R::MinerType),
        C<R>("bucket", "bucket", &R::Bucket),
        C<R>("quv_account", "quv_account", &R::QuvAccount),
        C<R>("buckets_usage", "buckets_usage", &R::BucketsUsage),
        C<R>("port", "port", &R::Port),
        C<R>("address", "address", &R::Address),
        C<R>("is_delete", "is_delete", &R::IsDelete).with_default("0"),
        C<R>("is_pin", "is_pin", &R::IsPin),
        C<R>("pin_size", "pin_size", &R::PinSize),
        C<R>("expire_on_week", "expire_on_week", &R::ExpireOnWeek),
        C<R>("stake_asset", "stake_asset", &R::StakeAsset),
        C<R>("peer_id", "peer_id", &R::PeerId),
        C<R>("rpc", "rpc", &R::Rpc),
        C<R>("token_key", "token_key", &R::TokenKey),
        C<R>("pellam_id", "pellam_id", &R::PellamId),
    });
    return t;
}

const db::Table<MinerSpaceDistribute>& MinerSpaceDistribute::table() {
    using R = MinerSpaceDistribute;
    // The order-space allocation reads an order's shares and sums each miner's locked space; the index
    // on the sum's columns covers it.
    static const auto t = db::with_indexes(db::based_table<R>(TableName(), {
        C<R>("miner_id", "miner_id", &R::MinerId),
        C<R>("order_id", "order_id", &R::OrderId).keyed_text(),
        C<R>("bill_id", "bill_id", &R::BillId),
        C<R>("space", "space", &R::Space).keyed_text(),
        C<R>("lock", "lock", &R::Lock),
    }), {{"order_id"}, {"miner_id", "lock", "deleted_at", "space"}});
    return t;
}

const db::Table<MPAsset>& MPAsset::table() {
    using R = MPAsset;
    static const auto t = db::based_table<R>(TableName(), {
        C<R>("mp_asset_id", "mp_asset_id", &R::MPAssetId),
        C<R>("account", "account", &R::Account),
        C<R>("total_size", "total_size", &R::TotalSize),
        C<R>("total_rsi", "total_rsi", &R::TotalRsi),
        C<R>("total_quv", "total_quv", &R::TotalQUV),
        C<R>("owner_quv", "owner_quv", &R::OwnerQuv),
        C<R>("auth_key", "auth_key", &R::AuthKey),
    });
    return t;
}

const db::Table<MPDetail>& MPDetail::table() {
    using R = MPDetail;
    static const auto t = db::based_table<R>(TableName(), {
        C<R>("version", "version", &R::Version),
        C<R>("eigenvalues", "eigenvalues", &R::Eigenvalues),
        C<R>("miner_pool_id", "miner_pool_id", &R::MinerPoolId),
        C<R>("chain_status", "chain_status", &R::ChainStatus),
        C<R>("ipaddress", "ipaddress", &R::Ipaddress),
        C<R>("p2p", "p2p", &R::P2p),
    });
    return t;
}

const db::Table<ChainInfo>& ChainInfo::table() {
    using R = ChainInfo;
    static const auto t = db::based_table<R>(TableName(), {
        C<R>("server_version", "server_version", &R::ServerVersion),
        C<R>("chain_id", "chain_id", &R::ChainId),
        C<R>("head_block_num", "head_block_num", &R::HeadBlockNum),
        C<R>("last_irreversible_block_num", "last_irreversible_block_num", &R::LastIrreversibleBlockNum),
        C<R>("last_irreversible_block_id", "last_irreversible_block_id", &R::LastIrreversibleBlockId),
        C<R>("head_block_id", "head_block_id", &R::HeadBlockId),
        C<R>("head_block_time", "head_block_time", &R::HeadBlockTime),
        C<R>("head_block_producer", "head_block_producer", &R::HeadBlockProducer),
        C<R>("virtual_block_cpu_limit", "virtual_block_cpu_limit", &R::VirtualBlockCpuLimit),
        C<R>("virtual_block_net_limit", "virtual_block_net_limit", &R::VirtualBlockNetLimit),
        C<R>("block_cpu_limit", "block_cpu_limit", &R::BlockCpuLimit),
        C<R>("block_net_limit", "block_net_limit", &R::BlockNetLimit),
        C<R>("server_version_string", "server_version_string", &R::ServerVersionString),
        C<R>("fork_db_head_block_num", "fork_db_head_block_num", &R::ForkDbHeadBlockNum),
        C<R>("fork_db_head_block_id", "fork_db_head_block_id", &R::ForkDbHeadBlockId),
        C<R>("server_full_version_string", "server_full_version_string", &R::ServerFullVersionString),
        C<R>("total_cpu_weight", "total_cpu_weight", &R::TotalCpuWeight),
        C<R>("total_net_weight", "total_net_weight", &R::TotalNetWeight),
        C<R>("earliest_available_block_num", "earliest_available_block_num", &R::EarliestAvailableBlockNum),
        C<R>("last_irreversible_block_time", "last_irreversible_block_time", &R::LastIrreversibleBlockTime),
    });
    return t;
}

}  // namespace jox::models
