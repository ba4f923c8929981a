#pragma once
// The HTTP router of the service: middleware, /api/v1 and every route group in its order.
#include <memory>

#include "api/pool/pool_settings.hpp"
#include "frame/result.hpp"
#include "service/services.hpp"
#include "web/router.hpp"

namespace jox::api {

// Puts the default middleware, ping and every route group in its order on `router`; an error when two
// routes collide. `pool_environment` is what the pool group reaches beyond the services (built at start-up).
Status register_all_routes(web::Router& router, const service::Services& services,
                           pool::PoolEnvironment pool_environment);

// A new router with everything above.
Result<std::shared_ptr<web::Router>> build_router(const service::Services& services,
                                                  pool::PoolEnvironment pool_environment,
                                                  web::RouterOptions options = {});

}  // namespace jox::api
