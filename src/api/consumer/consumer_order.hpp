#pragma once
// ConsumerOrder: the pool buys storage, placing an order for PST on a bill of the chain market.
#include <string>
#include <string_view>

#include "service/services.hpp"
#include "web/answer.hpp"
#include "web/bind.hpp"

namespace jox::api::consumer {

struct OrderRequestItem {
    static constexpr bool kJsonBody = true;
    static constexpr std::string_view kBindFailure = "create order parameter error";
    std::string owner;    // the chain account that places the order
    std::string bill_id;  // the chain bill id
    double pst = 0;       // the PST amount to buy
    static auto binding() {
        return web::fields(web::field("owner", &OrderRequestItem::owner),
                           web::field("bill_id", &OrderRequestItem::bill_id),
                           web::field("pst", &OrderRequestItem::pst));
    }
};

class ConsumerOrder {
public:
    // `services` belongs to the group and outlives this area.
    explicit ConsumerOrder(const service::Services& services) : services_(services) {}

    web::Answer order(const OrderRequestItem& item);

private:
    const service::Services& services_;
};

}  // namespace jox::api::consumer
