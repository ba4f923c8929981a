#include "app/startup.hpp"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "api/routers.hpp"
#include "chain/sync/storage_port.hpp"
#include "config/server_config.hpp"
#include "db/database.hpp"
#include "frame/log.hpp"
#include "frame/log_writer.hpp"
#include "frame/memory.hpp"
#include "frame/print_line.hpp"
#include "frame/queues.hpp"
#include "frame/validators.hpp"
#include "grpc/server.hpp"
#include "jobs/apply_jobs.hpp"
#include "models/setup.hpp"
#include "net/server.hpp"
#include "objstore/bucket_usage.hpp"
#include "objstore/probe.hpp"
#include "profit/proceed_rate.hpp"
#include "profit/store_setup.hpp"
#include "service/services.hpp"
#include "storage/storage_grpc.hpp"
#include "storage/storage_service.hpp"
#include "web/body_limits.hpp"
#include "web/refusal.hpp"

namespace jox::app {
namespace {

constexpr std::size_t kMinTokenSecretBytes = 32;
constexpr int64_t kLongestTimeout = 86400;
constexpr int64_t kLargestHeaderMemory = 65536;  // MiB
constexpr int64_t kLargestBodyMemory = 65536;    // MiB

// The CPUs this process may run on (a taskset or a container's limit), at least one.
unsigned usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

// Handlers block on the database, the chain node and the daemon, so the pool has more threads than
// CPUs. Measured with bench/http on 2 CPUs: 8 threads serve the chain-bound gRPC calls half again as
// fast as 4, while 16 only hold more memory after the load.
unsigned worker_threads_for(unsigned cpus) { return std::clamp(4 * cpus, 8u, 64u); }

// Measured with bench/http on 2 CPUs: each allocator arena beyond one per two CPUs keeps megabytes of
// freed memory after a burst (peak 41 MB with the default eight per CPU, 35 MB with one).
int allocator_arenas_for(unsigned cpus) { return static_cast<int>((cpus + 1) / 2); }

// Ends the process at once: background tasks live as long as the process, so no static destructor may
// run under them. Standard streams are flushed first.
[[noreturn]] void exit_now(int status) {
    log::flush_logs();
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

    if (auto status = config::init_config(); !status) stop_startup("read config failed: " + status.message());
    log::print_line("start database connection...");
    const auto& settings = config::server_config();
    if (settings.port <= 0 || settings.port > 65535)
        stop_startup("port " + std::to_string(settings.port) + " in the server settings is not a TCP port");
    if (settings.token_secret.size() < kMinTokenSecretBytes)
        stop_startup("tokenSecret is missing or shorter than 32 bytes in the server settings");
    for (auto seconds : {settings.header_timeout, settings.idle_timeout, settings.body_timeout})
        if (seconds < 1 || seconds > kLongestTimeout)
            stop_startup("headerTimeout, idleTimeout and bodyTimeout take 1 to 86400 seconds");
    if (settings.header_memory < 1 || settings.header_memory > kLargestHeaderMemory)
        stop_startup("headerMemory takes 1 to 65536 MiB");
    if (settings.body_memory < 1 || settings.body_memory > kLargestBodyMemory)
        stop_startup("bodyMemory takes 1 to 65536 MiB");
    if (auto status = models::setup_database(settings.datasource, profit::profit_migration_steps()); !status)
        stop_startup(status.message());

    if (auto status = log::init_structured_logger(); !status) stop_startup(status.message());
}

}  // namespace

int run() {
    log::flush_logs_on_termination_signals();  // before any thread starts
    frame::limit_allocator_arenas(allocator_arenas_for(usable_cpus()));
    initialise_process();
    frame::start_memory_trimmer();

    if (auto status = log::init_file_logger(log::startup_log_path()); !status) stop_startup("Failed to open log file");
    log::file_println("jox manage Service Start....");

    frame::validators();  // the binder's tag table: myEmail, date, dateTime, checkName

    service::Services services = service::process_services(db::process_database());
    objstore::use_process_storage(services);
    // The background tasks of the process, built from its services; a key upload runs the chain start-up again.
    jobs::JobSet tasks(services);
    services.start_chain = [&tasks] { return tasks.start_chain(); };
    // config.json cannot tell a left-out rate from 0, so a rate of 0 is said once here.
    if (auto config = services.read_config(); config && profit::rate_is_zero(*config))
        log::warn("chainConfig.proceedRate is 0: every miner payout is 0");
    const unsigned workers = worker_threads_for(usable_cpus());
    web::RouterOptions router_options;
    router_options.slow_lane_width = web::slow_lane_width(workers);  // the rest stays for fast routes
    auto router = api::build_router(services, api::pool::PoolEnvironment::process(services), std::move(router_options));
    if (!router) stop_startup("router: " + router.message());

    const auto& settings = services.settings;  // the settings initialise_process() checked
    const std::string port = std::to_string(settings.port);
    grpc::Server grpc_server;
    storage::GetOrderAccountService storage_service(services.db(),
                                                    chain::sync::live_storage_port(services.chain_account));
    storage::register_storage_service(grpc_server, storage_service);

    net::ServerOptions options;
    options.port = static_cast<unsigned short>(settings.port);
    options.worker_threads = workers;
    options.early_answer = grpc::combined_early_answer(grpc_server);
    options.deadline = grpc::combined_deadline();
    options.inline_answer = grpc::combined_inline_answer((*router)->inline_handler());
    options.refusal_answer = grpc::combined_refusal_answer(web::refusal_answer);
    options.body_limit = grpc::combined_body_limit(grpc_server, web::body_limit_for);
    options.header_timeout = std::chrono::seconds(settings.header_timeout);
    options.idle_timeout = std::chrono::seconds(settings.idle_timeout);
    options.body_timeout = std::chrono::seconds(settings.body_timeout);
    // The one header budget and the one body budget of the process.
    options.header_budget = std::make_shared<net::HeaderBudget>(static_cast<std::size_t>(settings.header_memory) << 20);
    options.body_budget = std::make_shared<net::BodyBudget>(static_cast<std::size_t>(settings.body_memory) << 20);
    net::Server listener(options, grpc::combined_handler(grpc_server, (*router)->handler()));

    // The chain start-up runs to its end: with a registered pool account it starts the sync loops;
    // its failures are logged and the service goes on serving.
    if (auto status = tasks.start_chain(); !status) log::error("chain start-up failed: " + status.message());
    objstore::init_miner_task(services);
    tasks.start();

    log::file_println("server running....:localhost: " + port);
    log::flush_logs();  // the start-up lines are on disk before the first request is served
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
