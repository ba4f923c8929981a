#pragma once
// The route group `minerConsumer`.
#include <vector>

#include "api/consumer/consumer_order.hpp"
#include "service/services.hpp"
#include "web/route_table.hpp"

namespace jox::api::consumer {

// The handlers of the group: its areas over one copy of the service's dependencies.
using ConsumerMiner = web::AreaGroup<service::Services, ConsumerOrder>;

// The group's routes in registration order.
std::vector<web::RouteRow<ConsumerMiner>> consumer_routes();

void register_routes(web::RouterGroup& api, const service::Services& services);

}  // namespace jox::api::consumer
