#pragma once
// File figures of orders from the storage-node daemon, for a page of bills or orders at once.
// The daemon work of one request runs concurrently on a few threads and is bounded in time: every
// call's deadline ends at the request's budget at the latest, so a slow or absent daemon never holds
// a worker longer than the budget, and figures still missing then count as 0.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jox::api::provider {

// All daemon calls of one request end within this time.
inline constexpr std::chrono::milliseconds kDaemonBudget = std::chrono::seconds(5);
// Calls of one request that run at the same time.
inline constexpr std::size_t kDaemonCallsAtOnce = 16;

// An order as stored: its chain id and the daemon's id when one is stored (else empty).
struct OrderKey {
    std::string order_id;
    std::string zov_id;
};

// Sums over the entries of the daemon's answer for one group of ids.
struct FileFigures {
    int64_t count = 0;
    int64_t total = 0;
};

// One answer per group, in group order: the sums of the daemon's answer for the group's ids, or nothing
// when the daemon failed or did not answer in time. An order without a stored daemon id is looked up
// first (not stored); a failed look-up gives an empty id. Empty groups ask nothing and answer nothing.
std::vector<std::optional<FileFigures>> read_file_figures(const std::string& daemon_address,
                                                          const std::vector<std::vector<OrderKey>>& groups,
                                                          std::chrono::milliseconds budget = kDaemonBudget);

}  // namespace jox::api::provider
