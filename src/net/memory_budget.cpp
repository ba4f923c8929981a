/*
 * Keeps a lock-free process-wide byte count and per-connection accounts that draw on it only
 * beyond their own allowance. Growing a body charges the account before allocating, and the
 * account charges the budget before recording the bytes, so a refusal changes nothing.
 */
#include "net/memory_budget.hpp"

#include <algorithm>

namespace jox::net {

bool MemoryBudget::try_take(std::size_t bytes) {
    std::size_t used = in_use_.load(std::memory_order_relaxed);
    do {
        // Subtracting after the first test avoids overflow; a failed exchange reloads `used`, so
        // the limit is tested again.
        if (bytes > limit_ || used > limit_ - bytes) return false;
    } while (!in_use_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

void MemoryBudget::give_back(std::size_t bytes) { in_use_.fetch_sub(bytes, std::memory_order_relaxed); }

MemoryAccount::~MemoryAccount() {
    if (budget_) budget_->give_back(beyond_own(held_));
}

bool MemoryAccount::take(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    const std::size_t total = held_ + bytes;
    if (total > share_) return false;
    // With 16 KiB own and 10 KiB held, taking 10 more draws only 4 KiB from the budget.
    const std::size_t from_budget = beyond_own(total) - beyond_own(held_);
    if (from_budget > 0 && budget_ && !budget_->try_take(from_budget)) return false;
    held_ = total;
    return true;
}

void MemoryAccount::give_back(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    // Clamped, so returning more than is held stops at zero.
    const std::size_t total = held_ - std::min(bytes, held_);
    if (budget_) budget_->give_back(beyond_own(held_) - beyond_own(total));
    held_ = total;
}

bool MemoryAccount::hold(std::size_t total) {
    const std::size_t now = held();  // only one thread sets an account by its total
    if (total >= now) return take(total - now);
    give_back(now - total);
    return true;
}

std::size_t MemoryAccount::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

std::optional<std::size_t> grow_body(std::string& body, std::size_t incoming, std::size_t ceiling,
                                     MemoryAccount& account) {
    const std::size_t wanted = body.size() + incoming;
    if (wanted <= body.capacity()) return 0;
    // Capacity 1000, full, one byte incoming, ceiling 1500: grows to 1500 and charges 500.
    const std::size_t grown = std::max(wanted, std::min(2 * body.capacity(), ceiling));
    const std::size_t taken = grown - body.capacity();
    if (!account.take(taken)) return std::nullopt;
    // A fresh string gets exactly the room asked for (growing one in place may round it up).
    std::string larger;
    larger.reserve(grown);
    larger.append(body);
    body.swap(larger);
    return taken;
}

}  // namespace jox::net
