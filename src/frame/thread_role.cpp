/*
 * Keeps a mark for each thread and one count for the process. NetworkThreadScope sets the mark,
 * and expect_off_network_thread tests it: on a marked thread it counts, logs and then asserts, in
 * that order.
 */
#include "frame/thread_role.hpp"

#include <atomic>
#include <cassert>
#include <string>

#include "frame/log.hpp"

namespace jox::frame {
namespace {

thread_local bool network_thread = false;
std::atomic<std::uint64_t> network_thread_waits{0};

}  // namespace

// Remembers the earlier mark, so the end of a nested scope leaves the outer one in force.
NetworkThreadScope::NetworkThreadScope() : was_marked_(network_thread) { network_thread = true; }

NetworkThreadScope::~NetworkThreadScope() { network_thread = was_marked_; }

bool on_network_thread() { return network_thread; }

void expect_off_network_thread(std::string_view what) {
    if (!network_thread) return;
    // The count orders no other data, so relaxed access is enough.
    network_thread_waits.fetch_add(1, std::memory_order_relaxed);
    log::error("work that may wait runs on a network thread: " + std::string(what));
    assert(!"work that may wait runs on a network thread");
}

std::uint64_t waits_on_network_threads() { return network_thread_waits.load(std::memory_order_relaxed); }

}  // namespace jox::frame
