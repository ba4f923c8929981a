#pragma once
// The statements of the consumer routes: the pool's orders (quv_order) and the bills they are placed on.
#include <string>

#include "db/database.hpp"
#include "frame/result.hpp"
#include "models/chain_tables.hpp"

namespace jox::api::consumer {

class ConsumerStore {
public:
    explicit ConsumerStore(db::Database& db) : db_(db) {}

    // The deposit ratio of the bill; 0 when quv_bill does not hold it.
    Result<double> deposit_ratio(const std::string& bill_id);
    Status add_order(models::OrderEntity& row);

private:
    db::Database& db_;
};

}  // namespace jox::api::consumer
