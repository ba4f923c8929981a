/*
 * Answers a liveness request with status 200 and a fixed success text.
 */
#include "api/ping/ping.hpp"

#include "web/response.hpp"

namespace jox::api {

void ping(web::Context& ctx) { web::respond(ctx, 200, web::kResponseSuccess, "pong success"); }

void register_ping(web::RouterGroup& v1) { v1.GET("ping", {ping}); }

}  // namespace jox::api
