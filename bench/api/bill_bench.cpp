// POST minerProvider/bill over loopback HTTP/1.1 on a throw-away SQLite database, the pool's key signing
// and the chain node double taking the pushes: prints the median and the 90th percentile of the requests.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "api/provider/provider_routes.hpp"
#include "chain/chain_fixture.hpp"
#include "db/engine_fixture.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "frame/queues.hpp"
#include "models/pool_tables.hpp"
#include "models/setup.hpp"
#include "net/server.hpp"
#include "web/router.hpp"

using namespace jox;

namespace {

// Client and server share one process: main migrates a database, fills a Services record,
// registers the provider routes and serves them from a net::Server on loopback. A single curl
// handle then posts the same bill in a plain loop, so there is one request in flight at a time.
// Setup errors return 1 before anything is timed. Every attempt adds a time sample, a failed one
// too, and failures are counted separately. The write callback claims the full byte count because
// libcurl aborts a transfer whose callback returns less.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number; the floor of 1 keeps the sample vector non-empty
    // for the indexing at the end.
    const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    std::string why_not;
    auto temp = jox::testing::TempDatabase::create(db::Engine::sqlite, why_not);
    if (!temp) {
        std::fprintf(stderr, "database: %s\n", why_not.c_str());
        return 1;
    }
    db::Database& database = temp->db();
    if (auto migrated = db::migrate_all(database, models::pool_and_chain_steps()); !migrated) {
        std::fprintf(stderr, "migration: %s\n", migrated.message().c_str());
        return 1;
    }
    database.set_pool_limits(models::service_pool_limits());
    models::MPDetail detail;
    detail.p2p = "peer-bench";
    if (auto stored = db::create(database, detail); !stored) return 1;

    chain::testing::ChainRig chain;
    auto account = chain.account();
    service::Services services;
    services.database = &database;
    services.chain_account = [account] { return account; };
    services.clock = [] { return std::chrono::system_clock::now(); };
    services.read_config = []() -> Result<proto::ZConfig> {
        proto::ZConfig config;
        config.mutable_minerpool()->set_rpc("10.0.0.9");
        return config;
    };
    services.login_check = [](web::Context&) {};  // the token check is not part of what is measured
    services.queues = &frame::queues();
    // The settings' default daemon address; the stored peer id spares the route from asking it.
    services.daemon = std::make_shared<const storage::DaemonClient>(services.settings.daemon_address);

    web::Router router(web::RouterOptions{});
    auto v1 = router.group("/api/v1");
    api::provider::register_routes(v1, services);
    net::ServerOptions options;
    options.host = "127.0.0.1";
    // Port 0 lets the system pick a free port; listen() returns the one to put in the URL.
    options.port = 0;
    net::Server server(options, router.handler());
    auto port = server.listen();
    if (!port) {
        std::fprintf(stderr, "listen: %s\n", port.message().c_str());
        return 1;
    }
    server.start();

    const std::string url = "http://127.0.0.1:" + std::to_string(*port) + "/api/v1/minerProvider/bill";
    const std::string body = R"({"asset":"100","price":0.5,"expire_on":2,"deposit_ratio":0.3})";
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps only the pointer to these bytes and makes the request a POST, so body must
    // outlive the loop.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    // The wildcard keeps proxy settings in the environment from diverting the loopback calls.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    std::vector<double> millis;
    int failed = 0;
    for (int i = 0; i < requests; ++i) {
        auto start = std::chrono::steady_clock::now();
        // Reset each round, so a transfer that fails before any answer stays at 0 and counts as
        // failed.
        long status = 0;
        if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (status != 200) ++failed;
    }
    // The handle refers to this list during every request, so it is freed only after the last one.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    server.stop();

    std::sort(millis.begin(), millis.end());
    // With 500 sorted samples these are indexes 250 and 450; with one sample both are 0. An even
    // count takes the upper of the two middle values.
    std::printf("requests %d, failed %d, median %.3f ms, p90 %.3f ms\n", requests, failed, millis[millis.size() / 2],
                millis[millis.size() * 9 / 10]);
    return failed == 0 ? 0 : 1;
}
