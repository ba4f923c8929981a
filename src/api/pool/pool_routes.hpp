#pragma once
// The route group `minerPool`.
#include <vector>

#include "api/pool/pool_settings.hpp"
#include "service/services.hpp"
#include "web/route_table.hpp"

namespace jox::api::pool {

// The handlers of the group, one base per area.
class MinerPool : public PoolSettings {
public:
    explicit MinerPool(const service::Services& services) : PoolSettings(services) {}
};

// The group's routes in registration order.
std::vector<web::RouteRow<MinerPool>> pool_routes();

void register_routes(web::RouterGroup& api, const service::Services& services);

}  // namespace jox::api::pool
