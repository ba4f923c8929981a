#pragma once
// ConsumerOrder: handlers of the `minerConsumer` routes.
#include "service/services.hpp"
#include "web/answer.hpp"

namespace jox::api::consumer {

class ConsumerOrder {
public:
    explicit ConsumerOrder(service::Services services) : services_(std::move(services)) {}

    web::Answer order(web::Context& ctx);

protected:
    service::Services services_;
};

}  // namespace jox::api::consumer
