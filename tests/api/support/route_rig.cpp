/*
 * Runs the whole HTTP service on loopback for one test and sends it real requests through libcurl.
 * SetUp migrates the database, fills services_, registers the routes over them and starts the
 * server; call() then puts origin_ before a path and returns the status and body as an HttpAnswer.
 * TearDown stops the server before the base fixture is torn down.
 */
#include "api/support/route_rig.hpp"

#include <chrono>

#include <curl/curl.h>

#include "api/routers.hpp"
#include "api/support/patient_daemon.hpp"
#include "auth/auth_middleware.hpp"
#include "config/pool_config.hpp"
#include "config/server_config.hpp"
#include "db/migrate.hpp"
#include "frame/json.hpp"
#include "frame/memory_sink.hpp"
#include "frame/queues.hpp"
#include "models/setup.hpp"
#include "objstore/probe.hpp"
#include "profit/store_setup.hpp"

namespace jox::testing {
namespace {

// libcurl may deliver a body in several pieces, so each is appended; returning a different count
// would abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

}  // namespace

SortedJson HttpAnswer::result() const {
    auto e = envelope();
    return e.is_object() ? e["result"] : SortedJson();
}

// Parses the body anew as Json, so the keys come in that type's order and not in SortedJson's.
std::vector<std::string> HttpAnswer::result_keys() const {
    auto e = Json::parse(body, nullptr, false);
    std::vector<std::string> keys;
    if (e.is_object() && e["result"].is_object())
        for (auto it = e["result"].begin(); it != e["result"].end(); ++it) keys.push_back(it.key());
    return keys;
}

// When the transfer fails, status and http_version keep their initial values, and body holds
// whatever arrived before.
HttpAnswer http_call(const std::string& method, const std::string& url, const std::string& body,
                     const CallOptions& options) {
    HttpAnswer answer;
    CURL* curl = curl_easy_init();
    if (options.http2) curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE);
    curl_slist* headers = nullptr;
    if (!options.content_type.empty())
        headers = curl_slist_append(headers, ("Content-Type: " + options.content_type).c_str());
    if (!options.authorization.empty())
        headers = curl_slist_append(headers, ("Authorization: " + options.authorization).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Keeps a proxy set in the environment from taking the loopback requests.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // A GET drops the body. For other methods libcurl keeps only the pointer, which stays valid
    // until the transfer ends, and the explicit size lets a body contain zero bytes.
    if (method != "GET") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
        curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &answer.http_version);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

// A null result leaves the result unchecked; the code inside the envelope must equal the HTTP
// status.
void expect_envelope(const HttpAnswer& a, long status, const std::string& message, const SortedJson& result) {
    EXPECT_EQ(a.status, status) << a.body;
    auto e = a.envelope();
    ASSERT_TRUE(e.is_object()) << a.body;
    EXPECT_EQ(e["code"], status);
    EXPECT_EQ(e["message"], message) << a.body;
    if (!result.is_null()) {
        EXPECT_EQ(e["result"], result) << a.body;
    }
}

void RouteRig::SetUp() {
    EngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    config::ServerConfig config;
    config.salt = "route-rig-salt";
    config.token_secret = "route-rig-token-key-0123456789abcdef";
    auto steps = models::pool_and_chain_steps();
    for (auto& step : profit::profit_migration_steps()) steps.push_back(std::move(step));
    ASSERT_TRUE(db::migrate_all(db(), steps).ok());

    services_.database = &db();
    services_.chain_account = [] { return std::make_shared<const chain::AccountInfo>(); };
    // The clock and the login check below read the same now_, so changing it moves service time
    // and token expiry together.
    services_.clock = [this] { return std::chrono::system_clock::time_point(std::chrono::seconds(now_.load())); };
    services_.read_config = [] { return config::read_config(); };
    services_.settings = config;
    services_.login_check = auth::auth_middleware(db(), config.token_secret, [this] { return now_.load(); });
    services_.queues = &frame::queues();
    services_.daemon = std::make_shared<const storage::DaemonClient>(config.daemon_address,
                                                                     test::patient_daemon_deadlines());
    objstore::use_process_storage(services_);
    // Runs after the defaults are set and before the routes are registered, so a derived rig's
    // replacements are what the routes get.
    adjust_services(services_);

    router_ = std::make_unique<web::Router>(web::RouterOptions{std::make_shared<MemorySink>()});
    auto registered = register_routes(*router_, services_);
    ASSERT_TRUE(registered.ok()) << registered.message();

    net::ServerOptions options;
    options.host = "127.0.0.1";
    options.port = 0;
    options.io_threads = 1;
    options.worker_threads = 8;
    options.inline_answer = router_->inline_handler();  // as the service wires it
    server_ = std::make_unique<net::Server>(options, router_->handler());
    // Port 0 lets the system choose a free port, known only once listen() returns, so origin_
    // cannot be built earlier.
    auto port = server_->listen();
    ASSERT_TRUE(port.ok()) << port.message();
    origin_ = "http://127.0.0.1:" + std::to_string(*port);
    server_->start();
}

// The server stops before the router goes, since it calls the router's handlers. server_ is null
// when SetUp returned early.
void RouteRig::TearDown() {
    if (server_) server_->stop();
    server_.reset();
    router_.reset();
    EngineTest::TearDown();
}

Status RouteRig::register_routes(web::Router& router, const service::Services& services) {
    return api::register_all_routes(router, services, api::pool::PoolEnvironment::process(services));
}

HttpAnswer RouteRig::call(const std::string& method, const std::string& path, const std::string& body,
                          const CallOptions& options) {
    return http_call(method, origin_ + path, body, options);
}

// Registers and logs in once, then reuses the token. The register answer is ignored because the
// login decides: without a token the result is empty, http_call sends no Authorization header for
// it, and the next call tries again.
std::string RouteRig::admin_bearer() {
    if (!admin_bearer_.empty()) return admin_bearer_;
    const std::string user = R"({"username":"admin","password":"secret1","confirmPassword":"secret1"})";
    call("POST", "/api/v1/account/register", user);
    auto login = call("POST", "/api/v1/account/login", R"({"username":"admin","password":"secret1"})");
    auto token = login.result();
    if (token.is_object() && token["token"].is_string()) admin_bearer_ = "Bearer " + token["token"].get<std::string>();
    return admin_bearer_;
}

}  // namespace jox::testing
