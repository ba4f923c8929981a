#pragma once
// The order ids whose work (asset-record sync, payouts, a claim) is running now. Work on one order id
// never runs twice at once: a second start for a running order is refused, and the caller drops it.
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_set>

namespace jox::service {

class OrderInFlight {
public:
    // Held while the work on one order runs; the order is free again when it is destroyed.
    class Claim {
    public:
        Claim(Claim&& other) noexcept : owner_(other.owner_), order_id_(other.order_id_) { other.owner_ = nullptr; }
        Claim& operator=(Claim&&) = delete;
        ~Claim() {
            if (owner_) owner_->release(order_id_);
        }
        int64_t order_id() const { return order_id_; }

    private:
        friend class OrderInFlight;
        Claim(OrderInFlight* owner, int64_t order_id) : owner_(owner), order_id_(order_id) {}
        OrderInFlight* owner_;
        int64_t order_id_;
    };

    // A claim on `order_id`, or nothing when its work is running already.
    std::optional<Claim> try_claim(int64_t order_id);
    bool running(int64_t order_id) const;

private:
    void release(int64_t order_id);

    mutable std::mutex mutex_;
    std::unordered_set<int64_t> running_;
};

}  // namespace jox::service
