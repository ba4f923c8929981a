#include "app/startup.hpp"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/routers.hpp"
#include "chain/sync/storage_port.hpp"
#include "config/server_config.hpp"
#include "db/database.hpp"
#include "frame/log.hpp"
#include "frame/log_writer.hpp"
#include "frame/memory.hpp"
#include "frame/print_line.hpp"
#include "frame/queues.hpp"
#include "frame/text_clip.hpp"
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

// A message on one line: a driver's message may span several; each break with the blanks around it
// becomes one blank.
std::string one_line(std::string_view text) {
    std::string line;
    bool in_break = false;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (c == '\n' || c == '\r') in_break = true;
        if (blank && in_break) continue;
        if (in_break && !line.empty() && line.back() != ' ') line += ' ';
        in_break = false;
        line += c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return frame::escape_controls(line);
}

// The start-up ends: one line on standard error, status 1.
[[noreturn]] void stop_startup(const std::string& message) {
    std::cerr << one_line(message) << '\n';
    exit_now(1);
}

constexpr const char* kUsage[] = {
    "usage: jox_manage",
    "",
    "The management service of the storage-mining pool. It takes no arguments and serves in the",
    "foreground until it is stopped (Ctrl-C or SIGTERM). It reads:",
    "  $JOX_MANAGE_ROOT/app/config/config.json  the pool's settings",
    "  <dbConfig.config>/application.$ENV.yml   the server settings: port, database, tokenSecret",
    "                                           (the folder dbConfig.config of config.json names;",
    "                                           empty: the working directory)",
    "Environment variables:",
    "  JOX_MANAGE_ROOT  the root directory (default /opt/jox_manage)",
    "  ENV              names the server settings file (default local)",
    "It writes its start-up log to $JOX_MANAGE_ROOT/logs/info.log, and its logs (logs/) and a SQLite",
    "database (database/) under the working directory. See README.md.",
};

// "<settings file>: <text>": a mistake in the server settings, named where the operator finds it.
std::string in_settings(const std::string& text) { return config::server_config_path() + ": " + text; }

// Work done before the main steps, in its fixed order: queues, then database and structured logger.
void initialise_process() {
    frame::queues();  // the four work queues exist before any sender or receiver

    if (auto status = config::init_config(); !status) stop_startup("read config failed: " + status.message());
    log::print_line("start database connection...");
    const auto& settings = config::server_config();
    if (settings.port <= 0 || settings.port > 65535)
        stop_startup(in_settings("port " + std::to_string(settings.port) + " is not a TCP port (1 to 65535" +
                                 (settings.port == 0 ? "; an absent port reads as 0)" : ")")));
    if (settings.token_secret.size() < kMinTokenSecretBytes)
        stop_startup(in_settings("tokenSecret is missing or shorter than 32 bytes"));
    const std::pair<const char*, int64_t> timeouts[] = {{"headerTimeout", settings.header_timeout},
                                                        {"idleTimeout", settings.idle_timeout},
                                                        {"bodyTimeout", settings.body_timeout}};
    for (const auto& [name, seconds] : timeouts)
        if (seconds < 1 || seconds > kLongestTimeout)
            stop_startup(
                in_settings(std::string(name) + " " + std::to_string(seconds) + " is outside 1 to 86400 seconds"));
    if (settings.header_memory < 1 || settings.header_memory > kLargestHeaderMemory)
        stop_startup(
            in_settings("headerMemory " + std::to_string(settings.header_memory) + " is outside 1 to 65536 MiB"));
    if (settings.body_memory < 1 || settings.body_memory > kLargestBodyMemory)
        stop_startup(in_settings("bodyMemory " + std::to_string(settings.body_memory) + " is outside 1 to 65536 MiB"));
    if (auto status = models::setup_database(settings.datasource, profit::profit_migration_steps()); !status)
        stop_startup(status.message() + " (datasource in " + config::server_config_path() + ")");

    if (auto status = log::init_structured_logger(); !status)
        stop_startup(status.message() + " (logs/ lies under the working directory)");
}

}  // namespace

int answer_arguments(const std::vector<std::string_view>& arguments) {
    const bool help = arguments.size() == 1 && arguments.front() == "--help";
    if (help) {
        for (const char* line : kUsage) log::print_line(line);
        return 0;
    }
    std::cerr << "jox_manage takes no arguments\n";
    for (const char* line : kUsage) std::cerr << line << '\n';
    std::cerr.flush();
    return 2;
}

int run() {
    log::flush_logs_on_termination_signals();  // before any thread starts
    frame::limit_allocator_arenas(allocator_arenas_for(usable_cpus()));
    initialise_process();
    frame::start_memory_trimmer();

    if (auto status = log::init_file_logger(log::startup_log_path()); !status)
        stop_startup(status.message() +
                     " (logs/ lies under the root directory: JOX_MANAGE_ROOT, default /opt/jox_manage)");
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
    // Bound before any background task starts: a port that cannot be listened on ends the start-up with
    // nothing running, and says so where the operator looks.
    if (auto bound = listener.listen(); !bound) {
        log::file_println("http server done: " + bound.message());
        stop_startup(bound.message() + " (port in " + config::server_config_path() + ")");
    }

    // The chain start-up runs to its end: with a registered pool account it starts the sync loops;
    // its failures are logged and the service goes on serving.
    if (auto status = tasks.start_chain(); !status) log::error("chain start-up failed: " + status.message());
    objstore::init_miner_task(services);
    tasks.start();

    log::file_println("server running....:localhost: " + port);
    log::flush_logs();  // the start-up lines are on disk before the first request is served
    listener.run();
    log::file_println("http server done: listener stopped");
    exit_now(0);
}

}  // namespace jox::app
