#pragma once
// ProviderOrderViews: handlers of the `minerProvider` routes.
#include "service/services.hpp"
#include "web/answer.hpp"

namespace jox::api::provider {

class ProviderOrderViews {
public:
    explicit ProviderOrderViews(service::Services services) : services_(std::move(services)) {}

    web::Answer get_purchased_order(web::Context& ctx);
    web::Answer get_selling_order(web::Context& ctx);
    web::Answer get_selling_order_search(web::Context& ctx);
    web::Answer get_selling_order_by_id(web::Context& ctx);
    web::Answer get_ans_challenge_by_order_id(web::Context& ctx);
    web::Answer get_arbitration_by_order_id(web::Context& ctx);
    web::Answer get_merkle_by_order_id(web::Context& ctx);

protected:
    service::Services services_;
};

}  // namespace jox::api::provider
