#pragma once
// The route group of GET /api/v1/ping: a liveness answer that touches nothing but the router.
#include <vector>

#include "web/route_table.hpp"

namespace jox::api::ping {

class Ping {
public:
    web::Answer ping(web::Context& ctx) const;
};

// The group's routes in registration order.
std::vector<web::RouteRow<Ping>> ping_routes();

// Ping needs none of the service's dependencies, so its registrar takes only the /api/v1 group.
void register_routes(web::RouterGroup& api);

}  // namespace jox::api::ping
