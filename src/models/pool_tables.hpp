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
    std::string Username;
    std::string Password;  // bcrypt hash: never in a log
    std::optional<int64_t> Status;
    std::string QuvAccount;

    static std::string_view TableName() { return "account"; }
    static const db::Table<AccountEntity>& table();
};

struct MinerEntity : BaseEntity {
    std::string Ipaddress;
    std::string Space;
    std::string Token;
    std::string Status;
    std::string AccessKey;
    std::string SecretKey;  // never in a log
    int64_t Weight = 0;
    std::string MinerType;
    std::string Bucket;
    std::string QuvAccount;
    std::string BucketsUsage;
    int64_t Port = 0;
    std::string Address;
    int64_t IsDelete = 0;
    bool IsPin = false;
    std::string PinSize;
    int64_t ExpireOnWeek = 0;
    std::string StakeAsset;
    std::string PeerId;
    std::string Rpc;
    std::string TokenKey;
    std::string PellamId;

    static std::string_view TableName() { return "miner_config"; }
    static const db::Table<MinerEntity>& table();
};

struct MinerSpaceDistribute : BaseEntity {
    int64_t MinerId = 0;
    std::string OrderId;
    std::string BillId;
    std::string Space;
    bool Lock = false;

    static std::string_view TableName() { return "miner_space_dis"; }
    static const db::Table<MinerSpaceDistribute>& table();
};

struct MPAsset : BaseEntity {
    std::string MPAssetId;
    std::string Account;
    double TotalSize = 0;
    double TotalRsi = 0;
    double TotalQUV = 0;
    double OwnerQuv = 0;
    std::string AuthKey;

    static std::string_view TableName() { return "miner_pool_asset"; }
    static const db::Table<MPAsset>& table();
};

struct MPDetail : BaseEntity {
    std::string Version;
    std::string Eigenvalues;
    std::string MinerPoolId;
    std::string ChainStatus;
    std::string Ipaddress;
    std::string P2p;

    static std::string_view TableName() { return "miner_pool_detail"; }
    static const db::Table<MPDetail>& table();
};

struct ChainInfo : BaseEntity {
    std::string ServerVersion;
    std::string ChainId;
    int64_t HeadBlockNum = 0;
    int64_t LastIrreversibleBlockNum = 0;
    std::string LastIrreversibleBlockId;
    std::string HeadBlockId;
    std::string HeadBlockTime;
    std::string HeadBlockProducer;
    int64_t VirtualBlockCpuLimit = 0;
    int64_t VirtualBlockNetLimit = 0;
    int64_t BlockCpuLimit = 0;
    int64_t BlockNetLimit = 0;
    std::string ServerVersionString;
    int64_t ForkDbHeadBlockNum = 0;
    std::string ForkDbHeadBlockId;
    std::string ServerFullVersionString;
    int64_t TotalCpuWeight = 0;
    int64_t TotalNetWeight = 0;
    int64_t EarliestAvailableBlockNum = 0;
    std::string LastIrreversibleBlockTime;

    static std::string_view TableName() { return "chain_info"; }
    static const db::Table<ChainInfo>& table();
};

}  // namespace jox::models
