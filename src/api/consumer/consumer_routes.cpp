/*
 * Serves one consumer route, a slow-lane POST behind a login, and hands the group a shared handler
 * object built from the services.
 */
#include "api/consumer/consumer_routes.hpp"

#include <memory>

namespace jox::api::consumer {

std::vector<web::RouteRow<ConsumerMiner>> consumer_routes() {
    using enum web::Access;
    return {
        {"POST", "order", login, &ConsumerOrder::order, web::Lane::slow},
    };
}

void register_routes(web::RouterGroup& api, const service::Services& services) {
    web::add_routes(api, "minerConsumer", std::make_shared<ConsumerMiner>(services), consumer_routes(),
                    services.login_check);
}

}  // namespace jox::api::consumer
