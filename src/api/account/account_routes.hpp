#pragma once
// The route group `account`: registration, login and management of the pool's administrator.
#include <vector>

#include "api/account/account_handlers.hpp"
#include "service/services.hpp"
#include "web/route_table.hpp"

namespace jox::api::account {

// The group's routes in registration order.
std::vector<web::RouteRow<Account>> account_routes();

void register_routes(web::RouterGroup& api, const service::Services& services);

}  // namespace jox::api::account
