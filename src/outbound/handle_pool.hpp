#pragma once
// Transfer handles kept between requests of one client, so that their open connections are used again
// (keep-alive) instead of a new connection and TLS handshake per request.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "outbound/checked_url.hpp"

namespace jox::outbound {

class HandlePool : public std::enable_shared_from_this<HandlePool> {
public:
    // A borrowed handle, reset to its defaults; it goes back to the pool when the lease ends.
    class Lease {
    public:
        Lease(std::shared_ptr<HandlePool> pool, std::unique_ptr<CurlHandle> handle)
            : pool_(std::move(pool)), handle_(std::move(handle)) {}
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        CURL* get() const { return handle_ ? handle_->get() : nullptr; }

    private:
        std::shared_ptr<HandlePool> pool_;
        std::unique_ptr<CurlHandle> handle_;
    };

    static std::shared_ptr<HandlePool> create(std::size_t max_idle = 8);
    Lease acquire();
    std::size_t idle_count() const;

private:
    explicit HandlePool(std::size_t max_idle) : max_idle_(max_idle) {}
    void give_back(std::unique_ptr<CurlHandle> handle);

    std::size_t max_idle_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<CurlHandle>> idle_;
};

}  // namespace jox::outbound
