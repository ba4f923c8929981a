/*
 * Counts header bytes on two levels: an account tracks one connection's total under its mutex, and
 * passes only the part beyond the connection's own allowance to the shared atomic budget. Whatever
 * was taken there returns when the total shrinks or the account is destroyed.
 */
#include "net/header_budget.hpp"

#include <algorithm>

namespace jox::net {

bool HeaderBudget::try_take(std::size_t bytes) {
    std::size_t used = in_use_.load(std::memory_order_relaxed);
    do {
        // Subtracting from the limit avoids overflow in used + bytes; a failed exchange reloads
        // `used` and tests again.
        if (bytes > limit_ || used > limit_ - bytes) return false;
    } while (!in_use_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

void HeaderBudget::give_back(std::size_t bytes) { in_use_.fetch_sub(bytes, std::memory_order_relaxed); }

HeaderAccount::~HeaderAccount() {
    if (budget_) budget_->give_back(beyond_own(held_));
}

bool HeaderAccount::take(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    const std::size_t total = held_ + bytes;
    if (total > share_) return false;
    // With 6 KiB held, taking 4 KiB more draws 2 KiB: 10 KiB less the 8 KiB allowance.
    const std::size_t from_budget = beyond_own(total) - beyond_own(held_);
    if (from_budget > 0 && budget_ && !budget_->try_take(from_budget)) return false;
    held_ = total;
    return true;
}

void HeaderAccount::give_back(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    const std::size_t total = held_ - std::min(bytes, held_);
    if (budget_) budget_->give_back(beyond_own(held_) - beyond_own(total));
    held_ = total;
}

bool HeaderAccount::hold(std::size_t total) {
    const std::size_t now = held();  // one thread changes an HTTP/1.1 connection's account
    if (total >= now) return take(total - now);
    give_back(now - total);
    return true;
}

std::size_t HeaderAccount::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

}  // namespace jox::net
