#pragma once
// GET /api/v1/ping: a liveness answer that touches nothing but the router.
#include "web/router.hpp"

namespace jox::api {

void ping(web::Context& ctx);

// Registers GET ping on the /api/v1 group.
void register_ping(web::RouterGroup& v1);

}  // namespace jox::api
