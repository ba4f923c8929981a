// The bill search and the order search beside the pool dashboard, over two databases ten times apart (SQLite,
// or the engine of JOX_BENCH_ENGINE), timed in turns in one sitting, with the stand-in daemon answering at once.
// The searches are the requests a client sends, answered by the router:
//   POST /api/v1/minerProvider/get_bill_search?pageNumber=1&pageSize=10  {}
//     (the ten text-greatest sold active bills with their figures, and the number of such bills)
//   POST /api/v1/minerProvider/get_selling_order_search?pageNumber=1&pageSize=10  (one bill's orders)
// and the dashboard is the record of GET miner_pool_info. An index added for one of them shows here what it
// does to the others. Goals: the bill search under 50 ms on SQLite with 10 times the rows, and each view
// at most twice its time with 10 times the rows; the dashboard at most 80 ms.
//   bench_provider_views [scale] [runs]  (scale 1: 10,000 bills and 10,000 selling orders, and 100,000 of
//                                         each; 1,000 miners, 100,000 incomes and payouts and 200,000
//                                         challenge answers in both; runs: 9)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/pool/pool_dashboard.hpp"
#include "api/provider/provider_routes.hpp"
#include "doubles/daemon/daemon_double.hpp"
#include "frame/log_sink.hpp"
#include "median_time.hpp"
#include "pool_fill.hpp"
#include "storage/daemon_client.hpp"
#include "storage_miner.pb.h"
#include "web/router.hpp"

using namespace jox;

namespace {

using SteadyClock = std::chrono::steady_clock;

// A fixed moment, so that the same fill gives the same answers on every run.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::sys_days(std::chrono::year(2030) / 6 / 1));

constexpr std::string_view kBillSearch = "/api/v1/minerProvider/get_bill_search?pageNumber=1&pageSize=10";
constexpr std::string_view kOrderSearch = "/api/v1/minerProvider/get_selling_order_search?pageNumber=1&pageSize=10";
// A sold active bill in both databases, with two orders.
constexpr std::string_view kOrderSearchBody =
    R"({"bill_id":"4242","start_time":"2000-01-01","end_time":"2100-01-01","order_id":""})";

class NoLines final : public log::LineSink {
public:
    void write(std::string_view) override {}
};

// The lines the service prints on standard output (the searches print their filters) go nowhere while it
// lives, so that only the figures reach the terminal.
class QuietOutput {
public:
    QuietOutput() : kept_(dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        const int nowhere = open("/dev/null", O_WRONLY);
        dup2(nowhere, STDOUT_FILENO);
        close(nowhere);
    }
    ~QuietOutput() {
        std::fflush(stdout);
        dup2(kept_, STDOUT_FILENO);
        close(kept_);
    }
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;

private:
    int kept_;
};

// A short fingerprint of an answer (64-bit FNV-1a), to compare answers between builds.
uint64_t fingerprint(std::string_view text) {
    uint64_t hash = 1469598103934665603u;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211u;
    return hash;
}

enum View { kBillSearchView, kOrderSearchView, kDashboardView, kViews };

struct Sitting {
    std::unique_ptr<jox::testing::TempDatabase> temp;
    service::Services services;
    std::unique_ptr<web::Router> router;
    std::vector<double> times[kViews];
    uint64_t answers[kViews] = {};
};

std::unique_ptr<Sitting> filled(double scale, size_t factor, const std::string& daemon_address) {
    auto n = [scale](double full) { return std::max<size_t>(1, static_cast<size_t>(full * scale)); };
    bench::PoolRows rows;
    rows.miners = n(1000);
    rows.bills = rows.selling_orders = n(10000.0 * factor);
    rows.incomes = rows.payouts = n(100000);
    rows.answers = n(200000);
    auto sitting = std::make_unique<Sitting>();
    sitting->temp = bench::filled_pool(
        rows, std::chrono::duration_cast<std::chrono::seconds>(kNow.time_since_epoch()).count());
    service::Services& services = sitting->services;
    services.database = &sitting->temp->db();
    services.clock = [] { return kNow; };
    services.login_check = [](web::Context& ctx) { ctx.abort_with_status(401); };
    services.daemon = std::make_shared<const storage::DaemonClient>(daemon_address);
    sitting->router = std::make_unique<web::Router>(web::RouterOptions{std::make_shared<NoLines>()});
    web::RouterGroup v1 = sitting->router->group("/api/v1");
    api::provider::register_routes(v1, services);
    return sitting;
}

// One request through the router; its answer's fingerprint, or 0 when it was not answered with 200.
uint64_t post(Sitting& sitting, std::string_view target, std::string_view body) {
    net::Request request;
    request.method = "POST";
    request.target = std::string(target);
    request.headers.add("Content-Type", "application/json");
    request.body = std::string(body);
    const net::Response answer = sitting.router->handle(request);
    return answer.status == 200 ? fingerprint(answer.body) : 0;
}

uint64_t dashboard(Sitting& sitting) {
    proto::ZConfig config;
    config.mutable_minerpool()->set_rpc("pool.example.com");
    auto record = api::pool::pool_dashboard(sitting.temp->db(), kNow,
                                            [config] { return Result<proto::ZConfig>(config); });
    return record ? fingerprint(record->dump()) : 0;
}

uint64_t run_view(Sitting& sitting, View view) {
    switch (view) {
        case kBillSearchView: return post(sitting, kBillSearch, "{}");
        case kOrderSearchView: return post(sitting, kOrderSearch, kOrderSearchBody);
        case kDashboardView: return dashboard(sitting);
        case kViews: break;
    }
    return 0;
}

void time_view(Sitting& sitting, View view, bool keep) {
    const auto start = SteadyClock::now();
    sitting.answers[view] = run_view(sitting, view);
    const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
    if (keep) sitting.times[view].push_back(ms);
}

struct Goal {
    const char* name;
    double tenfold_limit;  // the 10x median's limit in ms, 0 for none
    double base_limit;     // the 1x median's limit in ms, 0 for none
};

void report(const Goal& goal, const Sitting& base, const Sitting& tenfold, View view) {
    const double one = bench::median(base.times[view]);
    const double ten = bench::median(tenfold.times[view]);
    const bool over = ten > 2 * one || (goal.tenfold_limit > 0 && ten >= goal.tenfold_limit) ||
                      (goal.base_limit > 0 && one > goal.base_limit);
    std::printf("  %-34s %9.2f ms %9.2f ms   ratio %5.2f   answers %016llx %016llx %s\n", goal.name, one, ten,
                ten / one, static_cast<unsigned long long>(base.answers[view]),
                static_cast<unsigned long long>(tenfold.answers[view]), over ? "(over)" : "");
}

}  // namespace

int main(int argc, char** argv) {
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    test::DaemonDouble daemon;
    proto::GroupByIdResponse reply;
    reply.add_contents()->set_count(1);
    reply.mutable_contents(0)->set_total(2048);
    daemon.set_reply("GroupByIds", reply);

    auto base = filled(scale, 1, daemon.address());
    auto tenfold = filled(scale, 10, daemon.address());
    {
        const QuietOutput quiet;
        // The first run of each warms the caches; then the two take turns, view by view.
        for (int run = 0; run <= runs; ++run) {
            for (int view = 0; view < kViews; ++view) {
                time_view(*base, static_cast<View>(view), run > 0);
                time_view(*tenfold, static_cast<View>(view), run > 0);
            }
        }
    }
    bench::hold_when_asked({base->temp.get(), tenfold->temp.get()});
    std::printf("Views on %s, medians of %d timed in turns: %.0f and %.0f bills and selling orders\n",
                bench::engine_name(bench::bench_engine()), runs, 10000 * scale, 100000 * scale);
    std::printf("  %-34s %12s %12s\n", "", "1x", "10x");
    const bool sqlite = bench::bench_engine() == db::Engine::sqlite;
    report({"bill search (page 1 of 10, {})", sqlite ? 50.0 : 0, 0}, *base, *tenfold, kBillSearchView);
    report({"order search (one bill, page 1)", 0, 0}, *base, *tenfold, kOrderSearchView);
    report({"dashboard (miner_pool_info)", 0, 80}, *base, *tenfold, kDashboardView);
    std::printf(
        "  goals: the bill search under 50 ms with 10x on SQLite; each view's ratio at most 2; the\n"
        "  dashboard at most 80 ms with 1x. An answer's fingerprint 0: it was not answered with 200.\n");
    return 0;
}
