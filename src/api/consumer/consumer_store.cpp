/*
 * Reads a bill's deposit ratio and inserts order rows, both through the caller's database.
 */
#include "api/consumer/consumer_store.hpp"

#include "db/query.hpp"

namespace jox::api::consumer {

Result<double> ConsumerStore::deposit_ratio(const std::string& bill_id) {
    auto bill = db::Query<models::BillEntity>(db_).where_eq("bill_id", bill_id).first();
    if (bill) return bill->deposit_ratio;
    // Only a missing bill reads as ratio 0; any other read failure goes back as an error.
    if (db::is_not_found(bill.error())) return 0.0;
    return bill.error();
}

Status ConsumerStore::add_order(models::OrderEntity& row) { return db::create(db_, row); }

}  // namespace jox::api::consumer
