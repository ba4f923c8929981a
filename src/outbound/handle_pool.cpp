/*
 * Lends libcurl handles and takes them back when their leases end. The lock covers only the idle
 * list, so resetting and creating handles happens outside it. Each lease shares ownership of the
 * pool, so the pool outlives handles still in use.
 */
#include "outbound/handle_pool.hpp"

namespace jox::outbound {

HandlePool::Lease::~Lease() {
    // A moved-from lease holds null pointers and gives nothing back.
    if (pool_ && handle_) pool_->give_back(std::move(handle_));
}

std::shared_ptr<HandlePool> HandlePool::create(std::size_t max_idle) {
    return std::shared_ptr<HandlePool>(new HandlePool(max_idle));
}

HandlePool::Lease HandlePool::acquire() {
    std::unique_ptr<CurlHandle> handle;
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            // The handle returned last is taken first, as its connections are the likeliest to be
            // still open.
            handle = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    if (handle) {
        // Options of the previous request go; its open connections stay for reuse.
        curl_easy_reset(handle->get());
    } else {
        handle = std::make_unique<CurlHandle>();
    }
    return Lease(shared_from_this(), std::move(handle));
}

std::size_t HandlePool::idle_count() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

void HandlePool::give_back(std::unique_ptr<CurlHandle> handle) {
    if (!*handle) return;
    std::lock_guard lock(mutex_);
    // A handle beyond the limit is destroyed here, and its connections close with it.
    if (idle_.size() < max_idle_) idle_.push_back(std::move(handle));
}

}  // namespace jox::outbound
