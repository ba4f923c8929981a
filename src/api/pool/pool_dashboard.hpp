#pragma once
// The dashboard record of the pool: identity, chain position, bill, order, challenge and
// arbitration counts, space, the miners' rankings, the bill nearest to expiry and the profit totals,
// computed afresh from the tables with a fixed number of statements whatever the table sizes.
#include <chrono>
#include <functional>

#include "db/database.hpp"
#include "frame/json.hpp"
#include "frame/result.hpp"
#include "miner.pb.h"
#include "web/json.hpp"

namespace jox::api::pool {

using ConfigSource = std::function<Result<proto::ZConfig>()>;

// The record. The pool's identity and totals are read first, then the settings (their error is the
// only one answered); every other failed read is logged and leaves its figure empty, 0 or absent.
// Some reads run side by side on threads of their own: `db` must serve several threads at once (the
// database handle with its session pool, not one transaction).
Result<Json> pool_dashboard(db::Executor& db, std::chrono::system_clock::time_point now,
                            const ConfigSource& read_config);

}  // namespace jox::api::pool
