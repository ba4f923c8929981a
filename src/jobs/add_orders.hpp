#pragma once
// The per-minute order job: every selling order whose contribution ratios exist or can be computed now
// goes to the order-sync queue, whatever its state, for as long as its row exists.
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

#include "frame/result.hpp"
#include "service/services.hpp"

namespace jox::jobs {

struct AddOrdersCount {
    int queued = 0;
    int bad_ids = 0;    // order ids that are not a positive decimal number (logged, skipped)
    int no_ratios = 0;  // orders whose ratios could not be computed (not queued this time)
    int in_flight = 0;  // orders whose sync runs now (not queued: the running pass covers them)
    bool read_failed = false;
};

// The ratio step for one order; the profit pipeline's by default.
using RatioStep = std::function<Status(int64_t order_id)>;
RatioStep pipeline_ratio_step(const service::Services& services);

// One pass over quv_selling_orders in the database's order. Waits while the order-sync queue is full;
// ends early, queueing nothing more, once `stop` is requested.
AddOrdersCount add_orders(const service::Services& services, const RatioStep& ratios, std::stop_token stop = {});

// A positive decimal order id, or nothing.
std::optional<int64_t> parse_order_id(std::string_view text);

}  // namespace jox::jobs
