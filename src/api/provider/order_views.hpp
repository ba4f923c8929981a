#pragma once
// ProviderOrderViews: the orders the pool bought and sold, the stored selling orders with their
// figures, and each order's merkle roots, challenge answers and arbitrations.
#include "api/provider/selling_order_item.hpp"
#include "service/services.hpp"
#include "web/answer.hpp"

namespace jox::api::provider {

class ProviderOrderViews {
public:
    // `services` belongs to the group and outlives this area.
    explicit ProviderOrderViews(const service::Services& services) : services_(services) {}

    web::Answer get_purchased_order(web::Context& ctx);
    // Also stores every sold order it reads.
    web::Answer get_selling_order(web::Context& ctx);
    web::Answer get_selling_order_search(const GetSellingOrderSearchItem& search, web::Context& ctx);
    web::Answer get_selling_order_by_id(web::Context& ctx);
    web::Answer get_ans_challenge_by_order_id(web::Context& ctx);
    web::Answer get_arbitration_by_order_id(web::Context& ctx);
    web::Answer get_merkle_by_order_id(web::Context& ctx);

private:
    const service::Services& services_;
};

}  // namespace jox::api::provider
