#pragma once
// The route group `minerManage`.
#include <vector>

#include "api/manage/miner_registry.hpp"
#include "service/services.hpp"
#include "web/route_table.hpp"

namespace jox::api::manage {

// The handlers of the group: its areas over one copy of the service's dependencies.
using MinerManage = web::AreaGroup<service::Services, MinerRegistry>;

// The group's routes in registration order.
std::vector<web::RouteRow<MinerManage>> manage_routes();

void register_routes(web::RouterGroup& api, const service::Services& services);

}  // namespace jox::api::manage
