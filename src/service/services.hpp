#pragma once
// The service's dependencies in one place: every route group's handlers and every background task get
// this struct and reach the database, the chain, the clock, the configuration, the login check and the
// work queues through it (tests hand in their own pieces).
#include <chrono>
#include <functional>
#include <memory>

#include "chain/account_info.hpp"
#include "db/database.hpp"
#include "frame/clock.hpp"
#include "frame/queues.hpp"
#include "frame/result.hpp"
#include "frame/retry.hpp"
#include "miner.pb.h"
#include "service/order_in_flight.hpp"
#include "web/context.hpp"

namespace jox::service {

using ChainAccountSource = std::function<std::shared_ptr<const chain::AccountInfo>()>;
using ConfigReader = std::function<Result<proto::ZConfig>()>;

struct Services {
    db::Database* database = nullptr;     // the process's database handle
    ChainAccountSource chain_account;     // the current chain-account object (never null)
    frame::WallClock clock;               // wall-clock time
    ConfigReader read_config;             // config.json, read afresh at each call
    web::HandlerFunc login_check;         // the step before every login route
    frame::WorkQueues* queues = nullptr;  // the work queues between background tasks
    std::shared_ptr<OrderInFlight> orders_in_flight = std::make_shared<OrderInFlight>();
    frame::Pause pause = frame::real_pause;  // between tries of an outside service

    db::Database& db() const { return *database; }
    std::shared_ptr<const chain::AccountInfo> account() const { return chain_account(); }
    std::chrono::system_clock::time_point now() const { return clock(); }
    frame::WorkQueues& work_queues() const { return *queues; }
};

// The process's own wiring: the published database, the current chain account, the system clock, the
// configuration file, the token check over the database and the process's work queues.
Services process_services(db::Database& database);

}  // namespace jox::service
