#pragma once
// What the synchronisation tasks work with: built from the service's dependencies at start-up, and by
// tests from their own database, daemon, configuration reader and pauses.
#include <chrono>
#include <functional>
#include <memory>

#include "chain/sync/selling_order_store.hpp"
#include "db/database.hpp"
#include "frame/result.hpp"
#include "frame/retry.hpp"
#include "miner.pb.h"
#include "outbound/client.hpp"
#include "storage/daemon_client.hpp"

namespace jox::chain::sync {

using Pause = frame::Pause;
using frame::real_pause;

struct TaskDeps {
    std::shared_ptr<db::Database> db;
    std::shared_ptr<const storage::DaemonClient> daemon;
    std::function<Result<proto::ZConfig>()> read_config;
    outbound::ClientOptions http_options;  // for the clients built here (extra trust roots in tests)
    Pause pause = real_pause;              // between retries of an outside service
    std::shared_ptr<SellingOrderStore> selling_orders = std::make_shared<SellingOrderStore>();
};

// True when `miner_pool_asset` holds a live row (the pool account is registered). A failed read counts
// as not registered and is logged.
bool pool_registered(db::Database& db);

}  // namespace jox::chain::sync
