/*
 * Builds the service's HTTP router in one pass: middleware goes on the root router, then the route
 * groups attach below a shared version prefix. The registration calls report nothing individually;
 * the router's status is read once after the last of them.
 */
#include "api/routers.hpp"

#include "api/account/account_routes.hpp"
#include "api/consumer/consumer_routes.hpp"
#include "api/manage/manage_routes.hpp"
#include "api/miner/miner_routes.hpp"
#include "api/ping/ping_routes.hpp"
#include "api/pool/pool_routes.hpp"
#include "api/profit/profit_routes.hpp"
#include "api/provider/provider_routes.hpp"
#include "web/middleware.hpp"

namespace jox::api {

Status register_all_routes(web::Router& router, const service::Services& services,
                           pool::PoolEnvironment pool_environment) {
    web::use_default_middleware(router);
    auto v1 = router.group("/api/v1");
    // Route groups in their fixed order.
    ping::register_routes(v1);
    account::register_routes(v1, services);
    provider::register_routes(v1, services);
    consumer::register_routes(v1, services);
    miner::register_routes(v1, services);
    manage::register_routes(v1, services);
    // The environment is moved into the pool group, its only user here, so no later registration
    // may read it.
    pool::register_routes(v1, services, std::move(pool_environment));
    profit::register_routes(v1, services);
    return router.status();
}

Result<std::shared_ptr<web::Router>> build_router(const service::Services& services,
                                                  pool::PoolEnvironment pool_environment, web::RouterOptions options) {
    auto router = std::make_shared<web::Router>(std::move(options));
    // On failure the shared pointer is dropped with the error, so a caller never receives a partly
    // registered router.
    if (auto status = register_all_routes(*router, services, std::move(pool_environment)); !status)
        return status.error();
    return router;
}

}  // namespace jox::api
