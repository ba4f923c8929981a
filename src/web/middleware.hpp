#pragma once
// The three steps that run for every request after the router's own two, in this order:
// cors_middleware(), logger_middleware(), recover_middleware().
#include "web/context.hpp"
#include "web/router.hpp"

namespace jox::web {

// Cross-origin headers on every answer; an OPTIONS request ends here with 200 and no body.
HandlerFunc cors_middleware();
// After the rest of the chain: one info entry "Middleware for this request" with the status, client
// address, method and request URI.
HandlerFunc logger_middleware();
// A fault in a later step answers 400 with the envelope carrying the fault's text; nothing is logged.
HandlerFunc recover_middleware();

// Adds the three steps above to the router, in order.
void use_default_middleware(Router& router);

}  // namespace jox::web
