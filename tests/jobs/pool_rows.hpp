#pragma once
// Rows of the pool's tables as the background jobs find them: selling orders, their locked space, miners.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "db/database.hpp"
#include "db/query.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"

namespace jox::testing {

inline void add_selling_order(db::Database& db, const std::string& order_id) {
    models::FindSellingOrder row;
    row.order_id = order_id;
    row.state = 1;
    ASSERT_TRUE(db::create(db, row).ok());
}

inline void add_locked_space(db::Database& db, int64_t order, int64_t miner_id, const std::string& space) {
    models::MinerSpaceDistribute row;
    row.miner_id = miner_id;
    row.order_id = std::to_string(order);
    row.bill_id = "5";
    row.space = space;
    row.lock = true;
    ASSERT_TRUE(db::create(db, row).ok());
}

// An object-storage miner at `address` (empty: at ipaddress:port); its id.
inline int64_t add_storage_miner(db::Database& db, const std::string& address, const std::string& status,
                                 const std::string& type = "s3", const std::string& ip = "", int64_t port = 0,
                                 int64_t is_delete = 0) {
    models::MinerEntity row;
    row.miner_type = type;
    row.address = address;
    row.ipaddress = ip;
    row.port = port;
    row.status = status;
    row.is_delete = is_delete;
    EXPECT_TRUE(db::create(db, row).ok());
    return row.id;
}

}  // namespace jox::testing
