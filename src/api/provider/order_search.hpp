#pragma once
// The search over stored selling orders by bill or by order, with the figures of every order found,
// each figure read for all of them at once.
#include <cstdint>
#include <optional>
#include <vector>

#include "api/provider/selling_order_item.hpp"
#include "models/pool_tables.hpp"
#include "service/services.hpp"
#include "web/paging.hpp"

namespace jox::api::provider {

struct OrderSearchResult {
    int64_t total = 0;
    std::optional<std::vector<FindSellingOrder>> orders;  // nothing when neither a bill nor an order was named
};

OrderSearchResult search_selling_orders(const service::Services& services, const GetSellingOrderSearchItem& search,
                                        const web::PageTexts& page);

// The endpoint of a miner: its address, else "http://" + ip + ":" + port.
std::string miner_endpoint(const models::MinerEntity& miner);

}  // namespace jox::api::provider
