/*
 * Reads bucket sizes from the active miners' storage servers and stores them in the database,
 * again and again in a loop. A pass loads the miners, fetches sizes on several threads into a
 * vector with one slot per miner, then writes the filled slots from the calling thread, so the
 * fetching threads do not touch the database. The index alone ties a size to its miner.
 */
#include "objstore/bucket_usage.hpp"

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "db/query.hpp"
#include "frame/log.hpp"
#include "frame/print_line.hpp"
#include "models/pool_tables.hpp"
#include "objstore/storage_client.hpp"

namespace jox::objstore {
namespace {

using models::MinerEntity;

constexpr char kStartMessage[] = "start to cron update bucket usage....";

Result<uint64_t> bucket_size(const MinerEntity& miner, const outbound::TransferLimits& limits) {
    auto client = StorageClient::create(miner.address, usage_endpoint(miner.address, miner.ipaddress, miner.port),
                                        Credentials{miner.access_key, miner.secret_key}, limits);
    if (!client) return client.error();
    auto usage = client->data_usage();
    if (!usage) return usage.error();
    // A bucket missing from the answer has size 0 and is not a failure, so the pass stores "0" for
    // it.
    return usage->size_of(miner.bucket);
}

// Asks every miner's server, at most `concurrency` at a time; an empty entry for a miner that failed.
std::vector<std::optional<uint64_t>> fetch_sizes(const std::vector<MinerEntity>& miners,
                                                 const UsagePassOptions& options) {
    std::vector<std::optional<uint64_t>> sizes(miners.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // The atomic increment hands each index to one worker, so no two threads write the same
        // slot and the vector needs no lock.
        for (std::size_t i = next++; i < miners.size(); i = next++) {
            auto size = bucket_size(miners[i], options.limits);
            if (size) {
                sizes[i] = *size;
            } else {
                log::print_line(fmt::format("bucket usage of miner {} not read: {}", miners[i].id, size.message()));
            }
        }
    };
    // The calling thread is one of the workers, so the loop below starts at 1: 40 miners at
    // concurrency 16 give 15 extra threads.
    const std::size_t workers = std::max<std::size_t>(1, std::min(options.concurrency, miners.size()));
    std::vector<std::jthread> threads;
    for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work);
    work();
    return sizes;
}

}  // namespace

UsagePassOptions default_usage_pass_options() { return UsagePassOptions{storage_limits(), 16}; }

Status update_buckets_usage(db::Database& db, const UsagePassOptions& options) {
    auto miners =
        db::Query<MinerEntity>(db).where_eq("status", "active").where_eq("is_delete", int64_t{0}).order_by("id").find();
    if (!miners) return miners.error();
    if (miners->empty()) return {};
    const auto sizes = fetch_sizes(*miners, options);
    for (std::size_t i = 0; i < miners->size(); ++i) {
        // No size was read, so the stored value stays as it was.
        if (!sizes[i]) continue;
        auto done = db::Query<MinerEntity>(db)
                        .where_eq("id", (*miners)[i].id)
                        .update_column("buckets_usage", std::to_string(*sizes[i]));
        if (!done) {
            log::info("Update MinerEntity failed:" + done.message());
            return done.error();
        }
    }
    return {};
}

// The closure keeps a reference to db, so the database must outlive the loop; the options are its
// own copy.
BucketUsageLoop::BucketUsageLoop(db::Database& db, UsagePassOptions options, chain::sync::LoopClock clock,
                                 std::chrono::milliseconds period)
    : loop_(
          "bucket usage", kStartMessage, period,
          [&db, options = std::move(options)] { (void)update_buckets_usage(db, options); }, std::move(clock)) {}

// The static's initializer runs once, even with concurrent callers, so the first call's services
// decide the database and the limits.
void init_miner_task(const service::Services& services) {
    // Lives as long as the process: nothing stops the loop.
    static BucketUsageLoop* loop = [&] {
        UsagePassOptions options = default_usage_pass_options();
        options.limits = services.storage_limits;
        auto* started = new BucketUsageLoop(services.db(), std::move(options));
        started->start();
        return started;
    }();
    (void)loop;
}

}  // namespace jox::objstore
