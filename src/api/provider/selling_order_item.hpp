#pragma once
// The selling-order answer of the order views (a stored order with its figures) and the search request.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/provider/bill_item.hpp"
#include "frame/json.hpp"
#include "models/chain_tables.hpp"
#include "web/bind.hpp"
#include "web/json.hpp"

namespace jox::api::provider {

// Body of the selling-order search; every field may be absent.
struct GetSellingOrderSearchItem {
    std::string bill_id;
    std::string start_time;  // "YYYY-MM-DD"
    std::string end_time;    // "YYYY-MM-DD"
    std::string order_id;

    static auto binding() {
        return web::fields(web::field("bill_id", &GetSellingOrderSearchItem::bill_id),
                           web::field("start_time", &GetSellingOrderSearchItem::start_time),
                           web::field("end_time", &GetSellingOrderSearchItem::end_time),
                           web::field("order_id", &GetSellingOrderSearchItem::order_id));
    }
};

// A stored selling order (its `quv_selling_orders` columns) with the figures of the search.
struct FindSellingOrder {
    models::FindSellingOrder row;
    int64_t miner_count = 0;
    std::optional<ChallengeCounters> challenge_info;     // null when not worked out
    std::optional<std::vector<std::string>> miner_info;  // miners' endpoints; null when not worked out
    db::Timestamp last_challenge_time;
    double delivery_dividend = 0;  // never worked out here
};

Json to_json(const FindSellingOrder& order);

}  // namespace jox::api::provider
