#pragma once
// The operations of the gRPC service proto.Storage: the buyer account of an order with its owner key,
// recording an order's merkle root on the chain, and the miners that store an order.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "db/database.hpp"
#include "frame/retry.hpp"
#include "models/chain_tables.hpp"
#include "storage.pb.h"
#include "storage/chain_port.hpp"
#include "storage/order_space.hpp"
#include "storage/storage_tables.hpp"

namespace jox::storage {

class GetOrderAccountService {
public:
    // Start-up builds one for the process over the service's database and chain-account source.
    // `database` outlives the service.
    GetOrderAccountService(db::Database& database, ChainPort chain);

    // Every operation answers a normal reply; failures show as empty fields.
    proto::GetOrderAccountResp get_order_account(const proto::GetOrderAccountRequest& request);
    proto::GetOrderMerkleResp get_order_merkle(const proto::GetOrderMerkleRequest& request);
    proto::GetOrderMinerResp get_order_miner(const proto::GetOrderMinerRequest& request);

    // Up to three lookups of the order's buyer, 100 ms apart; the last lookup's account.
    ChainAccount get_order_account_fun(int64_t order_id);
    // Pushes the root; on a transaction id stores a quv_merkle row. The row built, or an empty row. A push
    // of unknown fate is stored with its transaction id and the state "unknown", and is settled (sent again,
    // or its fate read from the chain) when the same root is asked for again, before any new push.
    models::MerkleEntity get_order_merkle_fun(int64_t order_id, const std::string& merkle_root,
                                              int64_t data_block_count);

    // Tests replace the pause between lookups.
    void set_sleep(frame::Pause sleep) { sleep_ = std::move(sleep); }

private:
    std::optional<models::MerkleEntity> settle_pending_merkle(int64_t order_id, const std::string& merkle_root);

    db::Database& database_;
    ChainPort chain_;
    OrderSpaceAllocator allocator_;
    frame::Pause sleep_;
};

// The `key` answered for an account: the last key of the permissions named exactly "owner".
std::string owner_key_of(const ChainAccount& account);

}  // namespace jox::storage
