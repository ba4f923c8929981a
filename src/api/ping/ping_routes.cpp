#include "api/ping/ping_routes.hpp"

#include <memory>

namespace jox::api::ping {

web::Answer Ping::ping(web::Context&) const { return web::ok("pong success"); }

std::vector<web::RouteRow<Ping>> ping_routes() {
    using enum web::Access;
    return {
        {"GET", "ping", open, &Ping::ping, web::Lane::inline_io},
    };
}

void register_routes(web::RouterGroup& api) {
    // No row needs a login, so there is no login check to run.
    web::add_routes(api, "", std::make_shared<Ping>(), ping_routes(), web::HandlerFunc{});
}

}  // namespace jox::api::ping
