#pragma once
// The route group `miner`.
#include <vector>

#include "api/miner/miner_views.hpp"
#include "service/services.hpp"
#include "web/route_table.hpp"

namespace jox::api::miner {

// The handlers of the group: its areas over one copy of the service's dependencies.
using Miner = web::AreaGroup<service::Services, MinerViews>;

// The group's routes in registration order.
std::vector<web::RouteRow<Miner>> miner_routes();

void register_routes(web::RouterGroup& api, const service::Services& services);

}  // namespace jox::api::miner
