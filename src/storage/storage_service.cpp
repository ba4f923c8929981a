#include "storage/storage_service.hpp"

#include <thread>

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
    return (*row)->UserId;
}

}  // namespace

GetOrderAccountService::GetOrderAccountService(db::Database& database, ChainPort chain)
    : database_(database),
      chain_(std::move(chain)),
      allocator_(database),
      sleep_([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }) {}

std::string owner_key_of(const ChainAccount& account) {
    std::string key;
    for (const auto& p : account.permissions)
        if (p.perm_name == "owner")
            for (const auto& k : p.keys) key = k;
    return key;
}

ChainAccount GetOrderAccountService::GetOrderAccountFun(int64_t orderId) {
    const std::string order_key = std::to_string(orderId);
    std::string user_id;
    ChainAccount account;
    for (int attempt = 0; attempt < kLookupAttempts; ++attempt) {
        if (auto buyer = buyer_of(database_, order_key)) user_id = *buyer;
        auto looked_up = chain_.get_order_account(user_id);
        if (looked_up) return std::move(*looked_up);
        account = ChainAccount{};
        sleep_(kLookupPause);
    }
    return account;
}

proto::GetOrderAccountResp GetOrderAccountService::GetOrderAccount(const proto::GetOrderAccountRequest& request) {
    const ChainAccount account = GetOrderAccountFun(request.order_id());
    proto::GetOrderAccountResp resp;
    resp.set_key(owner_key_of(account));
    resp.set_account_name(account.account_name);
    return resp;
}

models::MerkleEntity GetOrderAccountService::GetOrderMerkleFun(int64_t orderId, const std::string& merkleRoot,
                                                    int64_t dataBlockCount) {
    auto pushed = chain_.add_merkle(orderId, merkleRoot, dataBlockCount);
    // Only a transaction id shows that the root is on the chain.
    if (!pushed || pushed->empty()) {
        if (!pushed) log::warn("addmerkle push failed: " + pushed.message(), {{"order_id", std::to_string(orderId)}});
        return models::MerkleEntity{};
    }
    models::MerkleEntity row;
    row.Sender = chain_.pool_account_name();
    row.OrderId = orderId;
    row.MerkleRoot = merkleRoot;
    row.DataBlockCount = dataBlockCount;
    row.TransactionID = *pushed;
    auto stored = insert_merkle_row(database_, row);
    if (stored) return std::move(*stored);
    log::error("OrderMerkle creation failed" + stored.message());
    return row;
}

proto::GetOrderMerkleResp GetOrderAccountService::GetOrderMerkle(const proto::GetOrderMerkleRequest& request) {
    const models::MerkleEntity row = GetOrderMerkleFun(request.order_id(), request.merkleroot(), request.datablockcount());
    proto::GetOrderMerkleResp resp;
    resp.set_message(merkle_row_json(row));
    return resp;
}

proto::GetOrderMinerResp GetOrderAccountService::GetOrderMiner(const proto::GetOrderMinerRequest& request) {
    return order_miner_reply(allocator_.GetOrderSpaceFun(request.order_id()));
}

}  // namespace jox::storage
