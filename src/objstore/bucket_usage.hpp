#pragma once
// The bucket-usage pass: every active miner's bucket size, read from its server's data usage, written
// into miner_config.buckets_usage; and the loop that runs it every minute.
#include <chrono>
#include <cstddef>
#include <memory>

#include "chain/sync/ticker_loop.hpp"
#include "db/database.hpp"
#include "frame/result.hpp"
#include "outbound/checked_url.hpp"
#include "service/services.hpp"

namespace jox::objstore {

struct UsagePassOptions {
    outbound::TransferLimits limits;
    std::size_t concurrency = 16;  // miners asked at the same time
};
UsagePassOptions default_usage_pass_options();

// One pass over the active miners. A miner whose server cannot be asked is skipped; a database error
// ends the pass (the remaining miners wait for the next one) and is the result.
Status update_buckets_usage(db::Database& db, const UsagePassOptions& options);

// The loop: the first pass one period after the start, then one every period, or one at once when
// triggered.
class BucketUsageLoop {
public:
    static constexpr std::chrono::seconds kPeriod{60};

    BucketUsageLoop(db::Database& db, UsagePassOptions options, chain::sync::LoopClock clock = {},
                    std::chrono::milliseconds period = kPeriod);
    void start() { loop_.start(); }
    void stop() { loop_.stop(); }
    bool trigger() { return loop_.trigger(); }
    uint64_t runs() const { return loop_.runs(); }

private:
    chain::sync::TickerLoop loop_;
};

// Starts the process's bucket-usage loop over the service's database and returns at once. One loop
// runs however often this is called.
void init_miner_task(const service::Services& services);

}  // namespace jox::objstore
