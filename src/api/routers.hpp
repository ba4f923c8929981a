#pragma once
// The HTTP router of the service: middleware, /api/v1 and every route group in its order.
#include <memory>

#include "db/database.hpp"
#include "frame/result.hpp"
#include "web/router.hpp"

namespace jox::api {

// Builds the router; an error when two routes collide.
Result<std::shared_ptr<web::Router>> build_router(db::Database& db);

}  // namespace jox::api
