#pragma once
// The statements of the miner views: the stored selling orders (quv_selling_orders) they look orders up in.
#include <string>

#include "db/database.hpp"
#include "frame/result.hpp"
#include "models/chain_tables.hpp"

namespace jox::api::miner {

class MinerViewStore {
public:
    explicit MinerViewStore(db::Database& db) : db_(db) {}

    // The first stored selling order with the order id; a not_found error when there is none.
    Result<models::FindSellingOrder> selling_order(const std::string& order_id);

private:
    db::Database& db_;
};

}  // namespace jox::api::miner
