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
    std::string ipaddress;
    std::string space;  // GiB as decimal text
    std::string token;
    std::string status;
    std::string access_key;
    std::string secret_key;
    int64_t weight = 0;
    std::string miner_type;
    std::string bucket;
    std::string port;  // decimal text
    std::string address;
    bool is_pin = false;
    std::string pin_size;
    int64_t expire_on_week = 0;
    std::string stake_asset;
    std::string peer_id;
    std::string rpc;
    std::string token_key;
    std::string pellam_id;
};

struct OrderSpace {
    std::string memo;  // the bill's memo
    std::string bill_id;
    std::vector<storage::OrderMiner> order_miner;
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
    OrderSpace get_order_space_fun(int64_t order_id);

private:
    OrderSpace allocate(const std::string& order_key);
    Status allocate_in(db::Executor& tx, const std::string& order_key, OrderSpace& out);

    db::Database& database_;
    std::mutex allocation_mutex_;
};

}  // namespace jox::storage
