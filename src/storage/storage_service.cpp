#include "storage/storage_service.hpp"

#include "frame/log.hpp"
#include "storage/merkle_row_json.hpp"
#include "storage/order_miner_reply.hpp"

namespace jox::storage {

namespace {

constexpr int kLookupAttempts = 3;
constexpr std::chrono::milliseconds kLookupPause{100};

// The buyer of the order, or nothing when the row is missing or cannot be read.
std::optional<std::string> buyer_of(db::Database& database, const std::string& order_key) {
    auto row = read_selling_order(database, order_key);
    if (!row) {
        log::error("order account: " + row.message(), {{"order_id", order_key}});
        return std::nullopt;
    }
    if (!*row) return std::nullopt;
    return (*row)->user_id;
}

}  // namespace

GetOrderAccountService::GetOrderAccountService(db::Database& database, ChainPort chain)
    : database_(database), chain_(std::move(chain)), allocator_(database), sleep_(frame::real_pause) {}

std::string owner_key_of(const ChainAccount& account) {
    std::string key;
    for (const auto& p : account.permissions)
        if (p.perm_name == "owner")
            for (const auto& k : p.keys) key = k;
    return key;
}

ChainAccount GetOrderAccountService::get_order_account_fun(int64_t order_id) {
    const std::string order_key = std::to_string(order_id);
    std::string user_id;  // a failed buyer read keeps the previous try's
    auto looked_up = frame::with_retries(
        {kLookupAttempts, kLookupPause}, sleep_,
        [&] {
            if (auto buyer = buyer_of(database_, order_key)) user_id = *buyer;
            return chain_.get_order_account(user_id);
        },
        [](const auto&) {});
    if (looked_up) return std::move(*looked_up);
    return ChainAccount{};
}

proto::GetOrderAccountResp GetOrderAccountService::get_order_account(const proto::GetOrderAccountRequest& request) {
    const ChainAccount account = get_order_account_fun(request.order_id());
    proto::GetOrderAccountResp resp;
    resp.set_key(owner_key_of(account));
    resp.set_account_name(account.account_name);
    return resp;
}

// A push of this root whose fate is unknown: settled before anything new is signed. The row to answer
// while it stays unknown (or once it landed); nothing when a new push may be signed.
std::optional<models::MerkleEntity> GetOrderAccountService::settle_pending_merkle(int64_t order_id,
                                                                                  const std::string& merkle_root) {
    auto pending = read_merkle_row(database_, order_id, merkle_root, kUnknownState);
    if (!pending) {
        log::error("GetOrderMerkle: " + pending.message(), {{"order_id", std::to_string(order_id)}});
        return models::MerkleEntity{};  // its fate cannot be read: nothing new is signed
    }
    if (!*pending) return std::nullopt;
    models::MerkleEntity row = std::move(**pending);
    const PushFate fate = chain_.settle_merkle
                              ? chain_.settle_merkle(row.transaction_id, order_id, merkle_root, row.created_at)
                              : PushFate::unknown;
    if (fate == PushFate::unknown) return row;
    // A landed push's row looks as a row written after an answered push does.
    row.state = fate == PushFate::landed ? "" : std::string(kExpiredState);
    row.fault = fate == PushFate::landed ? "" : std::string(kExpiredFault);
    if (auto updated = set_merkle_state(database_, row.id, row.state, row.fault); !updated)
        log::error("GetOrderMerkle: " + updated.message(), {{"order_id", std::to_string(order_id)}});
    if (fate == PushFate::landed) return row;
    return std::nullopt;
}

models::MerkleEntity GetOrderAccountService::get_order_merkle_fun(int64_t order_id, const std::string& merkle_root,
                                                                  int64_t data_block_count) {
    if (auto settled = settle_pending_merkle(order_id, merkle_root)) return std::move(*settled);
    auto pushed = chain_.add_merkle(order_id, merkle_root, data_block_count);
    // Only a transaction id shows that the root went to the chain; one whose fate is unknown is kept with
    // its id, so that a retry sends it again or learns its fate instead of signing another.
    const bool unknown = !pushed && !pushed.error().subject_id.empty();
    if (!unknown && (!pushed || pushed->empty())) {
        if (!pushed) log::warn("addmerkle push failed: " + pushed.message(), {{"order_id", std::to_string(order_id)}});
        return models::MerkleEntity{};
    }
    models::MerkleEntity row;
    row.sender = chain_.pool_account_name();
    row.order_id = order_id;
    row.merkle_root = merkle_root;
    row.data_block_count = data_block_count;
    row.transaction_id = unknown ? pushed.error().subject_id : *pushed;
    if (unknown) {
        row.state = std::string(kUnknownState);
        row.fault = pushed.message();
        log::error("addmerkle pushed, fate unknown: it may have gone through",
                   {{"order_id", std::to_string(order_id)}, {"transaction_id", row.transaction_id}});
    }
    auto stored = insert_merkle_row(database_, row);
    if (stored) return std::move(*stored);
    log::error("OrderMerkle creation failed" + stored.message());
    return row;
}

proto::GetOrderMerkleResp GetOrderAccountService::get_order_merkle(const proto::GetOrderMerkleRequest& request) {
    const models::MerkleEntity row = get_order_merkle_fun(request.order_id(), request.merkleroot(),
                                                          request.datablockcount());
    proto::GetOrderMerkleResp resp;
    resp.set_message(merkle_row_json(row));
    return resp;
}

proto::GetOrderMinerResp GetOrderAccountService::get_order_miner(const proto::GetOrderMinerRequest& request) {
    return order_miner_reply(allocator_.get_order_space_fun(request.order_id()));
}

}  // namespace jox::storage
