/*
 * Looks up stored selling orders for the miner views, by the order id as text.
 */
#include "api/miner/miner_view_store.hpp"

#include "db/query.hpp"

namespace jox::api::miner {

Result<models::FindSellingOrder> MinerViewStore::selling_order(const std::string& order_id) {
    return db::Query<models::FindSellingOrder>(db_).where_eq("order_id", order_id).first();
}

}  // namespace jox::api::miner
