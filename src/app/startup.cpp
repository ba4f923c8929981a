#include "app/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "api/routers.hpp"
#include "chain/sync/init_chain.hpp"
#include "db/database.hpp"
#include "frame/config.hpp"
#include "frame/log.hpp"
#include "frame/queues.hpp"
#include "frame/validators.hpp"
#include "grpc/server.hpp"
#include "jobs/apply_jobs.hpp"
#include "models/setup.hpp"
#include "net/server.hpp"
#include "objstore/bucket_usage.hpp"
#include "profit/store_setup.hpp"
#include "service/services.hpp"
#include "storage/chain_port_live.hpp"
#include "storage/storage_grpc.hpp"
#include "storage/storage_service.hpp"

namespace jox::app {
namespace {

constexpr std::size_t kMinTokenSecretBytes = 32;

// Ends the process at once: background tasks live as long as the process, so no static destructor may
// run under them. Standard streams are flushed first.
[[noreturn]] void exit_now(int status) {
    log::structured_logger().flush();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

[[noreturn]] void stop_startup(const std::string& message) {
    std::cerr << message << '\n';
    exit_now(1);
}

// Work done before the main steps, in its fixed order: queues, then database and structured logger.
void initialise_process() {
    frame::queues();  // the four work queues exist before any sender or receiver

    if (auto status = frame::init_config(); !status) stop_startup("read config failed: " + status.message());
    std::cout << "start database connection..." << std::endl;
    const auto& settings = frame::server_config();
    if (settings.port <= 0 || settings.port > 65535)
        stop_startup("port " + std::to_string(settings.port) + " in the server settings is not a TCP port");
    if (settings.token_secret.size() < kMinTokenSecretBytes)
        stop_startup("tokenSecret is missing or shorter than 32 bytes in the server settings");
    if (auto status = models::setup_database(settings.datasource, profit::profit_migration_steps()); !status)
        stop_startup(status.message());

    if (auto status = log::init_structured_logger(); !status) stop_startup(status.message());
}

std::string listen_port_text() { return std::to_string(frame::server_config().port); }

}  // namespace

int run() {
    initialise_process();

    if (auto status = log::init_file_logger(log::startup_log_path()); !status)
        stop_startup("Failed to open log file");
    log::file_println("jox manage Service Start....");

    frame::validators();  // the binder's tag table: myEmail, date, dateTime, checkName

    const service::Services services = service::process_services(db::DB());
    auto router = api::build_router(services);
    if (!router) stop_startup("router: " + router.message());

    const std::string port = listen_port_text();
    grpc::Server grpc_server;
    storage::GetOrderAccountService storage_service(db::DB(), storage::live_chain_port());
    storage::register_storage_service(grpc_server, storage_service);

    net::ServerOptions options;
    options.port = static_cast<unsigned short>(frame::server_config().port);
    options.early_answer = grpc::combined_early_answer(grpc_server);
    net::Server listener(options, grpc::combined_handler(grpc_server, (*router)->handler()));

    // The chain start-up runs to its end: with a registered pool account it starts the sync loops;
    // its failures are logged and the service goes on serving.
    if (auto status = chain::sync::init_chain(); !status) log::error("chain start-up failed: " + status.message());
    objstore::init_miner_task(services);
    jobs::apply_jobs(services);

    log::file_println("server running....:localhost: " + port);
    auto bound = listener.listen();
    if (!bound) {
        // Listening failed (the port is taken): a supervisor must see a failure, not a clean stop.
        log::file_println("http server done: " + bound.message());
        exit_now(1);
    }
    listener.run();
    log::file_println("http server done: listener stopped");
    exit_now(0);
}

}  // namespace jox::app
