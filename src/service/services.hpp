#pragma once
// The service's dependencies in one place: every route group's handlers and every background task get
// this struct and reach the database, the chain, the clock, the configuration, the login check and the
// work queues through it (tests hand in their own pieces).
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "chain/account_info.hpp"
#include "chain/account_slot.hpp"
#include "chain/sync/selling_order_store.hpp"
#include "config/server_config.hpp"
#include "db/database.hpp"
#include "frame/clock.hpp"
#include "frame/queues.hpp"
#include "frame/result.hpp"
#include "frame/retry.hpp"
#include "miner.pb.h"
#include "outbound/checked_url.hpp"
#include "outbound/client.hpp"
#include "service/order_in_flight.hpp"
#include "storage/daemon_client.hpp"
#include "web/context.hpp"

namespace jox::service {

using ChainAccountSource = std::function<std::shared_ptr<const chain::AccountInfo>()>;
using ConfigReader = std::function<Result<proto::ZConfig>()>;
// A miner's liveness probe: an error when its server gave no HTTP answer.
using StorageProbe = std::function<Status(const std::string& address)>;

struct Services {
    db::Database* database = nullptr;  // the process's database handle
    // The graph's chain-account holder: the chain start-up replaces its object, readers go through
    // chain_account. Its content is replaced, never the slot itself (chain_account holds on to it).
    std::shared_ptr<chain::AccountSlot> account_slot = std::make_shared<chain::AccountSlot>();
    // The current chain-account object (never null): the slot's, unless a test hands in a fixed one.
    ChainAccountSource chain_account = [slot = account_slot] { return slot->read(); };
    frame::WallClock clock;               // wall-clock time
    ConfigReader read_config;             // config.json, read afresh at each call
    web::HandlerFunc login_check;         // the step before every login route, under the settings' token key
    frame::WorkQueues* queues = nullptr;  // the work queues between background tasks
    std::shared_ptr<OrderInFlight> orders_in_flight = std::make_shared<OrderInFlight>();
    frame::Pause pause = frame::real_pause;  // between tries of an outside service

    // The storage side and what the background tasks reach, built once at start-up (tests hand in doubles).
    config::ServerConfig settings;                        // the server settings as start-up read them
    std::shared_ptr<const storage::DaemonClient> daemon;  // the storage-node daemon (never null)
    outbound::TransferLimits storage_limits;              // of every request to a miner's object-storage server
    StorageProbe probe_storage;                           // one probe per address at a time, shared by its callers
    outbound::ClientOptions http_options;                 // of the outbound clients the tasks build
    std::shared_ptr<chain::sync::SellingOrderStore> selling_orders = std::make_shared<chain::sync::SellingOrderStore>();
    std::function<Status()> start_chain;  // the chain start-up (run again by a key upload)

    db::Database& db() const { return *database; }
    std::shared_ptr<const chain::AccountInfo> account() const { return chain_account(); }
    std::chrono::system_clock::time_point now() const { return clock(); }
    frame::WorkQueues& work_queues() const { return *queues; }
};

// The process's own wiring: the published database, a chain-account slot of its own, the system clock,
// the configuration file, the server settings as start-up read them, the token check over the database
// under their key, the process's work queues and their daemon. The object-storage limits and probe are
// the object-storage module's (objstore::use_process_storage); the chain start-up is set by start-up,
// which owns it.
Services process_services(db::Database& database);

}  // namespace jox::service
