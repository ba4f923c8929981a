/*
 * Makes one pass over the selling orders and queues for syncing those that are ready. Each row's
 * id is parsed, its ratios are ensured, and orders already being synced are left out before the
 * rest are pushed. A bad row or failed ratio step costs only that order, while a failed read ends
 * the pass. A stop request ends it between orders or during the wait for queue room.
 */
#include "jobs/add_orders.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "db/query.hpp"
#include "frame/log.hpp"
#include "frame/print_line.hpp"
#include "frame/utils.hpp"
#include "models/chain_tables.hpp"
#include "profit/pipeline.hpp"

namespace jox::jobs {
namespace {

// Used for the error text only; the query below is not given this name.
constexpr char kSellingOrdersTable[] = "quv_selling_orders";

Result<std::vector<models::FindSellingOrder>> read_selling_orders(db::Database& db) {
    return db::Query<models::FindSellingOrder>(db).select({"order_id"}).find();
}

// Waits for room on the queue, but gives up once the job is stopping.
bool queue_order(frame::BoundedQueue<int64_t>& queue, int64_t order_id, const std::stop_token& stop) {
    // Polling every 20 ms instead of blocking lets a stop be noticed even if nobody drains the
    // queue.
    while (!stop.stop_requested()) {
        if (queue.try_push(order_id)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

std::optional<int64_t> parse_order_id(std::string_view text) {
    auto value = frame::parse_decimal_int(text);
    // Order ids start at 1; id 0 would select every order's rows in the payout step.
    if (!value || *value <= 0) return std::nullopt;
    return *value;
}

RatioStep pipeline_ratio_step(const service::Services& services) {
    // Holds a reference, so the services must outlive the returned step.
    return [&services](int64_t order_id) { return profit::insert_order_ratios(services, order_id); };
}

AddOrdersCount add_orders(const service::Services& services, const RatioStep& ratios, std::stop_token stop) {
    AddOrdersCount count;
    log::print_line("Start to cron add orders profit");
    auto orders = read_selling_orders(services.db());
    if (!orders) {
        log::error(fmt::format("Failed to read orders from table: {}, error: {}, addOrders exited", kSellingOrdersTable,
                               orders.message()));
        // Tells a failed read from an empty table, which would also leave the counts at zero.
        count.read_failed = true;
        return count;
    }
    auto& queue = services.work_queues().orders_to_sync_assets_record;
    for (const auto& order : *orders) {
        if (stop.stop_requested()) break;
        log::print_line(order.order_id);
        const auto order_id = parse_order_id(order.order_id);
        if (!order_id) {
            ++count.bad_ids;
            log::error(fmt::format("Failed to parse orderId {}, error: {}, add orderId skipped", order.order_id,
                                   "not a positive decimal number"));
            continue;
        }
        // Runs before the in-flight test, so an order being synced still has its ratios ensured on
        // this pass.
        if (auto status = ratios(*order_id); !status) {
            ++count.no_ratios;
            log::print_line("InsertOrderRatios err is " + status.message());
            continue;
        }
        if (services.orders_in_flight->running(*order_id)) {
            ++count.in_flight;
            continue;
        }
        // False means only that a stop was requested; this order is then left out of the counts.
        if (!queue_order(queue, *order_id, stop)) break;
        ++count.queued;
    }
    return count;
}

}  // namespace jox::jobs
