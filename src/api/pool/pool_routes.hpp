#pragma once
// The route group `minerPool`.
#include <concepts>
#include <vector>

#include "api/pool/pool_settings.hpp"
#include "service/services.hpp"
#include "web/route_table.hpp"

namespace jox::api::pool {

// The handlers of the group: its area over the group's one copy of the service's dependencies.
class MinerPool {
public:
    MinerPool(service::Services services, PoolEnvironment environment)
        : services_(std::move(services)), settings_(services_, std::move(environment)) {}
    MinerPool(const MinerPool&) = delete;  // the area refers to this group's `services_`
    MinerPool& operator=(const MinerPool&) = delete;

    template <class Area>
    requires std::same_as<Area, PoolSettings> Area& area() { return settings_; }

private:
    service::Services services_;
    PoolSettings settings_;
};

// The group's routes in registration order.
std::vector<web::RouteRow<MinerPool>> pool_routes();

// `environment`: the key folder, config.json, the chain start-up and the daemon's peer id, built at start-up.
void register_routes(web::RouterGroup& api, const service::Services& services, PoolEnvironment environment);

}  // namespace jox::api::pool
