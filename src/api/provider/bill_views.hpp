#pragma once
// ProviderBillViews: handlers of the `minerProvider` routes.
#include "service/services.hpp"
#include "web/answer.hpp"

namespace jox::api::provider {

class ProviderBillViews {
public:
    explicit ProviderBillViews(service::Services services) : services_(std::move(services)) {}

    web::Answer get_bills(web::Context& ctx);
    web::Answer get_un_bills(web::Context& ctx);
    web::Answer get_bill_by_id(web::Context& ctx);
    web::Answer get_bill_search(web::Context& ctx);
    web::Answer get_bill_failed_challenge(web::Context& ctx);

protected:
    service::Services services_;
};

}  // namespace jox::api::provider
