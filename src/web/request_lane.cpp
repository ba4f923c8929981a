/*
 * Bounds how many requests hold a lane at once; lane_step pairs each successful try_enter with one
 * leave.
 */
#include "web/request_lane.hpp"

#include <algorithm>

#include "web/response.hpp"

namespace jox::web {

bool RequestLane::try_enter() {
    unsigned running = running_.load(std::memory_order_acquire);
    do {
        // A failed exchange reloads `running`, so the width is tested again on each retry.
        if (running >= width_) return false;
    } while (!running_.compare_exchange_weak(running, running + 1, std::memory_order_acq_rel));
    return true;
}

HandlerFunc lane_step(std::shared_ptr<RequestLane> lane) {
    return [lane = std::move(lane)](Context& ctx) {
        if (!lane->try_enter()) {
            ctx.set_header("Retry-After", "1");
            respond(ctx, 503, "Service Unavailable");
            ctx.abort();
            return;
        }
        struct Seat {
            RequestLane& lane;
            ~Seat() { lane.leave(); }
        } seat{*lane};  // left also when a later step throws
        ctx.next();
    };
}

unsigned slow_lane_width(unsigned workers) {
    // 16 workers give reserve 4, width 12; 3 give reserve 2, width 1; 2 give width 1.
    unsigned reserve = std::max(2u, workers / 4);
    return workers > reserve ? workers - reserve : 1;
}

}  // namespace jox::web
