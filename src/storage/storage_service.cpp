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

models::MerkleEntity GetOrderAccountService::get_order_merkle_fun(int64_t order_id, const std::string& merkle_root,
                                                                  int64_t data_block_count) {
    auto pushed = chain_.add_merkle(order_id, merkle_root, data_block_count);
    // Only a transaction id shows that the root is on the chain.
    if (!pushed || pushed->empty()) {
        if (!pushed) log::warn("addmerkle push failed: " + pushed.message(), {{"order_id", std::to_string(order_id)}});
        return models::MerkleEntity{};
    }
    models::MerkleEntity row;
    row.sender = chain_.pool_account_name();
    row.order_id = order_id;
    row.merkle_root = merkle_root;
    row.data_block_count = data_block_count;
    row.transaction_id = *pushed;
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
