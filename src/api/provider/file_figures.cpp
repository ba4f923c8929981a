/*
 * Collects file counts and totals from the storage-node daemon in two concurrent rounds that share
 * one deadline. The first round looks up the daemon ids that are not stored, the second asks for
 * the files of each group with those ids. The rounds must not overlap, because the second reads
 * without a lock the map that the first one fills.
 */
#include "api/provider/file_figures.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "storage/daemon_client.hpp"

namespace jox::api::provider {
namespace {

using Clock = std::chrono::steady_clock;

// Runs task(0) .. task(count - 1) on at most kDaemonCallsAtOnce threads; returns when all have run.
void run_concurrently(std::size_t count, const std::function<void(std::size_t)>& task) {
    // Without this return, `threads - 1` below would wrap around to the largest size_t.
    if (count == 0) return;
    std::atomic<std::size_t> next{0};
    // The atomic counter hands each index to one worker only, so a task may write to its own slot
    // without a lock.
    auto worker = [&] {
        for (std::size_t i = next++; i < count; i = next++) task(i);
    };
    const std::size_t threads = std::min(count, kDaemonCallsAtOnce);
    // The calling thread works too: 40 tasks run on 15 new threads plus this one. Leaving the
    // scope joins the jthreads, which is what makes the function wait. `next` is declared earlier
    // and therefore outlives them.
    std::vector<std::jthread> pool;
    pool.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
}

// A client whose calls end at `deadline` at the latest (and no later than their own fixed deadlines).
std::optional<storage::DaemonClient> client_until(const std::string& address, Clock::time_point deadline) {
    // The cast drops fractions, so 0.6 ms left counts as 0 and no call is started.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= std::chrono::milliseconds(0)) return std::nullopt;
    storage::DaemonDeadlines deadlines;
    deadlines.id = std::min(deadlines.id, left);
    deadlines.engine = std::min(deadlines.engine, left);
    return storage::DaemonClient(address, deadlines);
}

}  // namespace

std::vector<std::optional<FileFigures>> read_file_figures(const std::string& daemon_address,
                                                          const std::vector<std::vector<OrderKey>>& groups,
                                                          std::chrono::milliseconds budget) {
    const Clock::time_point deadline = Clock::now() + budget;

    // The daemon ids of orders that have none stored, each order asked once.
    std::map<std::string, std::string> looked_up;
    for (const auto& group : groups)
        for (const auto& order : group)
            if (order.zov_id.empty()) looked_up.emplace(order.order_id, std::string());
    // Map iterators stay valid because nothing is inserted from here on, and each task writes only
    // to the value of its own entry.
    std::vector<std::map<std::string, std::string>::iterator> to_ask;
    for (auto it = looked_up.begin(); it != looked_up.end(); ++it) to_ask.push_back(it);
    run_concurrently(to_ask.size(), [&](std::size_t i) {
        auto client = client_until(daemon_address, deadline);
        if (!client) return;
        if (auto id = client->get_id(to_ask[i]->first)) to_ask[i]->second = std::move(*id);
    });

    std::vector<std::optional<FileFigures>> figures(groups.size());
    run_concurrently(groups.size(), [&](std::size_t g) {
        if (groups[g].empty()) return;
        std::vector<std::string> ids;
        ids.reserve(groups[g].size());
        for (const auto& order : groups[g])
            ids.push_back(order.zov_id.empty() ? looked_up.find(order.order_id)->second : order.zov_id);
        auto client = client_until(daemon_address, deadline);
        if (!client) return;
        auto answer = client->get_file_info(ids);
        if (!answer) return;
        FileFigures sums;
        for (const auto& entry : answer->contents()) {
            sums.count += entry.count();
            sums.total += entry.total();
        }
        // Set only after a successful answer: one without entries gives 0 and 0, while a failure
        // leaves the slot as nothing.
        figures[g] = sums;
    });
    return figures;
}

}  // namespace jox::api::provider
