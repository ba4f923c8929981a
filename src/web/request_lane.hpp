#pragma once
// Admission by class of route. Routes that wait on something slow (the chain node, the storage-node
// daemon, miners' object storage, long database work) run on a lane of bounded width, so that however
// many clients call them, some workers stay free for the fast routes (ping among them). A slow-lane
// request that finds the lane full is answered 503 at once instead of waiting for a seat.
#include <atomic>
#include <memory>

#include "web/context.hpp"

namespace jox::web {

// Where a route's chain runs: general and slow on a worker (slow within the slow lane's width below);
// inline_io on the network thread that read the request, with no hand-off to a worker and back. An
// inline_io route must never wait (no database, no peer, no disk, no lock held by slow work): while it
// runs, every connection of that thread waits. It is open and has no middleware of its own (a login
// check reaches the database); the router refuses one that has (see RouterGroup::add_route).
enum class Lane { general, slow, inline_io };

class RequestLane {
public:
    explicit RequestLane(unsigned width) : width_(width == 0 ? 1 : width) {}
    RequestLane(const RequestLane&) = delete;
    RequestLane& operator=(const RequestLane&) = delete;

    // Takes a seat when one is free; false (no seat) when the lane is full.
    bool try_enter();
    void leave() { running_.fetch_sub(1, std::memory_order_acq_rel); }

    unsigned width() const { return width_; }
    unsigned running() const { return running_.load(std::memory_order_acquire); }

private:
    const unsigned width_;
    std::atomic<unsigned> running_{0};
};

// The first step of a slow route: a seat on `lane` for the rest of the chain, or 503 in the envelope.
HandlerFunc lane_step(std::shared_ptr<RequestLane> lane);

// The width of the slow lane for a pool of `workers`: all but a reserve of a quarter (at least two).
unsigned slow_lane_width(unsigned workers);

}  // namespace jox::web
