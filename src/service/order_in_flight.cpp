/*
 * Keeps the set of running order ids under one mutex.
 */
#include "service/order_in_flight.hpp"

namespace jox::service {

std::optional<OrderInFlight::Claim> OrderInFlight::try_claim(int64_t order_id) {
    std::lock_guard lock(mutex_);
    // Testing and inserting are one step, so two threads cannot both claim the same id.
    if (!running_.insert(order_id).second) return std::nullopt;
    return Claim(this, order_id);
}

bool OrderInFlight::running(int64_t order_id) const {
    std::lock_guard lock(mutex_);
    return running_.contains(order_id);
}

void OrderInFlight::release(int64_t order_id) {
    std::lock_guard lock(mutex_);
    running_.erase(order_id);
}

}  // namespace jox::service
