/*
 * Builds the steps that wrap the rest of the chain, each around the ones added after it. Recovery
 * sits innermost, so a fault in a handler has become a 400 by the time the logger reads the
 * status.
 */
#include "web/middleware.hpp"

#include <exception>

#include <fmt/format.h>

#include "frame/log.hpp"
#include "frame/text_clip.hpp"
#include "web/response.hpp"

namespace jox::web {

HandlerFunc cors_middleware() {
    return [](Context& ctx) {
        ctx.set_header("Access-Control-Allow-Origin", "*");
        ctx.set_header("Access-Control-Max-Age", "86400");
        ctx.set_header("Access-Control-Allow-Methods", "*");
        ctx.set_header("Access-Control-Allow-Headers", "*");
        ctx.set_header("Access-Control-Allow-Credentials", "true");
        // Aborting here keeps the later steps from running, so an OPTIONS request gets no log
        // entry from logger_middleware().
        if (ctx.method() == "OPTIONS") {
            ctx.abort_with_status(200);
            return;
        }
        ctx.next();
    };
}

HandlerFunc logger_middleware() {
    return [](Context& ctx) {
        ctx.next();
        log::info("Middleware for this request",
                  {{"http", fmt::format("status_code:{},client_ip:{},req_method:{},req_uri:{}", ctx.status(),
                                        ctx.client_ip(), ctx.method(), frame::clip_text(ctx.request_uri()))}});
    };
}

HandlerFunc recover_middleware() {
    return [](Context& ctx) {
        try {
            ctx.next();
        } catch (const std::exception& fault) {
            respond(ctx, 400, frame::clip_text(fault.what(), frame::kExcerptLimit));
            // The exception left the index at the step that threw; without abort() the outer
            // next() loop would go on with the step after it.
            ctx.abort();
        } catch (...) {
            respond(ctx, 400, "unknown fault");
            ctx.abort();
        }
    };
}

void use_default_middleware(Router& router) {
    router.use(cors_middleware());
    router.use(logger_middleware());
    router.use(recover_middleware());
}

}  // namespace jox::web
