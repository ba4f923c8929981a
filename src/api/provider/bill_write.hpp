#pragma once
// ProviderBills: handlers of the `minerProvider` routes.
#include "service/services.hpp"
#include "web/answer.hpp"

namespace jox::api::provider {

class ProviderBills {
public:
    explicit ProviderBills(service::Services services) : services_(std::move(services)) {}

    web::Answer bill(web::Context& ctx);
    web::Answer un_bill(web::Context& ctx);

protected:
    service::Services services_;
};

}  // namespace jox::api::provider
