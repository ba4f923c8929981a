/*
 * Binds the `minerPool` paths to PoolSettings handlers, setting for each one whether a login is
 * needed and, for three of them, the slow lane.
 */
#include "api/pool/pool_routes.hpp"

#include <memory>

namespace jox::api::pool {

std::vector<web::RouteRow<MinerPool>> pool_routes() {
    using enum web::Access;
    return {
        {"GET", "miner_pool_info", open, &PoolSettings::miner_pool_info, web::Lane::slow},
        {"POST", "register_quv_account", login, &PoolSettings::register_quv_account, web::Lane::slow},
        {"POST", "upload_quv_key_auth", login, &PoolSettings::upload_quv_key_auth, web::Lane::slow},
        {"GET", "get_publish_address", open, &PoolSettings::get_publish_address},
        {"POST", "upload_publish_address", login, &PoolSettings::update_publish_address},
        {"GET", "get_proceed_rate", open, &PoolSettings::get_proceed_rate},
        {"POST", "update_proceed_rate", login, &PoolSettings::update_proceed_rate},
    };
}

void register_routes(web::RouterGroup& api, const service::Services& services, PoolEnvironment environment) {
    // MinerPool cannot be copied, because its settings area refers to its own `services_`; one
    // shared instance therefore serves all the rows.
    web::add_routes(api, "minerPool", std::make_shared<MinerPool>(services, std::move(environment)), pool_routes(),
                    services.login_check);
}

}  // namespace jox::api::pool
