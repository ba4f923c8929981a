#pragma once
// Order-space allocation: the first call for an order shares its space out over the active miners and
// records each share as a locked miner_space_dis row; every later call answers from those rows.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "db/database.hpp"

namespace jox::storage {

// One share of an order with the miner that holds it (not the wire message of the same name).
struct OrderMiner {
    std::string Ipaddress;
    std::string Space;  // GiB as decimal text
    std::string Token;
    std::string Status;
    std::string AccessKey;
    std::string SecretKey;
    int64_t Weight = 0;
    std::string MinerType;
    std::string Bucket;
    std::string Port;  // decimal text
    std::string Address;
    bool IsPin = false;
    std::string PinSize;
    int64_t ExpireOnWeek = 0;
    std::string StakeAsset;
    std::string PeerId;
    std::string Rpc;
    std::string TokenKey;
    std::string PellamId;
};

struct OrderSpace {
    std::string Memo;    // the bill's memo
    std::string BillId;
    std::vector<storage::OrderMiner> OrderMiner;
};

// Shares out order space. One allocation runs at a time in the process, inside one database transaction,
// so that neither two calls for one order nor calls for different orders give the same space twice, and
// other readers see an order's shares all at once or not at all.
class OrderSpaceAllocator {
public:
    // `database` outlives the allocator.
    explicit OrderSpaceAllocator(db::Database& database);

    // The order's shares, allocating them first when the order has none. Never fails: a database fault
    // answers what is known (at worst an empty list) and writes nothing in part.
    OrderSpace GetOrderSpaceFun(int64_t orderId);

private:
    OrderSpace allocate(const std::string& order_key);
    Status allocate_in(db::Executor& tx, const std::string& order_key, OrderSpace& out);

    db::Database& database_;
    std::mutex allocation_mutex_;
};

}  // namespace jox::storage
