// Two whole HTTP service graphs in one process, each built over its own doubles (database, clock,
// configuration, settings, pool files, miner probe): each answers from its own and never from the other's.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/routers.hpp"
#include "api/support/route_rig.hpp"
#include "auth/auth_middleware.hpp"
#include "auth/login_check.hpp"
#include "auth/password.hpp"
#include "auth/token.hpp"
#include "config/server_config.hpp"
#include "db/engine_fixture.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "frame/json.hpp"
#include "frame/memory_sink.hpp"
#include "frame/queues.hpp"
#include "frame/temp_dir.hpp"
#include "models/pool_tables.hpp"
#include "models/setup.hpp"
#include "net/server.hpp"
#include "profit/store_setup.hpp"
#include "service/services.hpp"

namespace jox::testing {
namespace {

constexpr int64_t kStartSeconds = 1'800'000'000;

// The server settings of one graph: its own token key and password salt.
config::ServerConfig settings_named(const std::string& name) {
    config::ServerConfig settings;
    settings.salt = name + "-salt";
    settings.token_secret = name + "-token-key-0123456789abcdefghijklmnop";
    return settings;
}

// One service graph: its database, clock, configuration, settings, pool folder, probe, router and listener.
class Graph {
public:
    Graph(int64_t now_seconds, double proceed_rate, bool miners_answer, config::ServerConfig settings)
        : now_(now_seconds),
          proceed_rate_(proceed_rate),
          miners_answer_(miners_answer),
          settings_(std::move(settings)) {}
    ~Graph() {
        if (server_) server_->stop();
    }

    // An empty string when the graph serves, else why not.
    std::string start() {
        std::string why_not;
        database_ = TempDatabase::create(db::Engine::sqlite, why_not);
        if (!database_) return why_not;
        auto steps = models::pool_and_chain_steps();
        for (auto& step : profit::profit_migration_steps()) steps.push_back(std::move(step));
        if (auto migrated = db::migrate_all(database_->db(), steps); !migrated) return migrated.message();

        services_.database = &database_->db();
        services_.chain_account = [] { return std::make_shared<const chain::AccountInfo>(); };
        services_.clock = [this] { return std::chrono::system_clock::time_point(std::chrono::seconds(now_.load())); };
        services_.read_config = [this]() -> Result<proto::ZConfig> {
            proto::ZConfig config;
            config.mutable_chainconfig()->set_proceedrate(proceed_rate_);
            return config;
        };
        services_.settings = settings_;
        services_.login_check = auth::auth_middleware(database_->db(), settings_.token_secret,
                                                      [this] { return now_.load(); });
        services_.queues = &queues_;
        services_.daemon = std::make_shared<const storage::DaemonClient>("127.0.0.1:1");
        services_.probe_storage = [this](const std::string& address) -> Status {
            probed_.push_back(address);
            if (miners_answer_) return {};
            return unavailable_error("no answer");
        };

        api::pool::PoolEnvironment pool;
        pool.key_dir = folder_.file("env");
        pool.config_path = folder_.file("config.json");
        pool.start_chain = [] { return Status(make_error("no chain here")); };
        pool.daemon_peer_id = [] { return Result<std::string>(make_error("no daemon here")); };
        router_ = std::make_unique<web::Router>(web::RouterOptions{std::make_shared<MemorySink>()});
        if (auto registered = api::register_all_routes(*router_, services_, std::move(pool)); !registered)
            return registered.message();

        net::ServerOptions options;
        options.host = "127.0.0.1";
        options.port = 0;
        options.io_threads = 1;
        options.worker_threads = 2;
        server_ = std::make_unique<net::Server>(options, router_->handler());
        auto port = server_->listen();
        if (!port) return port.message();
        origin_ = "http://127.0.0.1:" + std::to_string(*port);
        server_->start();
        return {};
    }

    HttpAnswer call(const std::string& method, const std::string& path, const SortedJson& body = nullptr,
                    const std::string& bearer = "") {
        CallOptions options;
        if (!bearer.empty()) options.authorization = "Bearer " + bearer;
        return http_call(method, origin_ + "/api/v1/" + path, body.is_null() ? "" : body.dump(), options);
    }

    const std::vector<std::string>& probed() const { return probed_; }
    int64_t now() const { return now_.load(); }
    void set_now(int64_t seconds) { now_.store(seconds); }
    const config::ServerConfig& settings() const { return settings_; }

    // The password hash the graph stored for `username`, empty when there is none.
    std::string stored_hash(const std::string& username) {
        auto account = db::Query<models::AccountEntity>(database_->db()).where_eq("username", username).first();
        return account ? account->password : std::string();
    }

private:
    std::atomic<int64_t> now_;
    double proceed_rate_;
    bool miners_answer_;
    config::ServerConfig settings_;
    std::vector<std::string> probed_;
    TempDir folder_;
    std::unique_ptr<TempDatabase> database_;
    frame::WorkQueues queues_;  // each graph's own, not the process's
    service::Services services_;
    std::unique_ptr<web::Router> router_;
    std::unique_ptr<net::Server> server_;
    std::string origin_;
};

class ServiceGraphs : public ::testing::Test {
protected:
    void SetUp() override {
        for (Graph* graph : {&first, &second}) {
            const std::string why_not = graph->start();
            ASSERT_TRUE(why_not.empty()) << why_not;
        }
    }

    // The first graph's clock is a token's lifetime and more behind the second's.
    Graph first{kStartSeconds, 0.9, true, settings_named("first")};
    Graph second{kStartSeconds + 2 * auth::kTokenLifetimeSeconds, 0.75, false, settings_named("second")};
};

TEST_F(ServiceGraphs, EachGraphAnswersFromItsOwnDoubles) {
    expect_envelope(first.call("GET", "ping"), 200, "Response success", "pong success");
    expect_envelope(second.call("GET", "ping"), 200, "Response success", "pong success");

    // Its own configuration.
    expect_envelope(first.call("GET", "minerPool/get_proceed_rate"), 200, "Response success", {{"proceedRate", "0.1"}});
    expect_envelope(second.call("GET", "minerPool/get_proceed_rate"), 200, "Response success",
                    {{"proceedRate", "0.25"}});

    // Its own database: each has room for its one administrator.
    expect_envelope(first.call("GET", "account/check_user"), 200, "Response success", {{"exist_user", false}});
    const SortedJson alice{{"username", "alice"}, {"password", "secret1"}, {"confirmPassword", "secret1"}};
    const SortedJson bob{{"username", "bob"}, {"password", "secret2"}, {"confirmPassword", "secret2"}};
    EXPECT_EQ(first.call("POST", "account/register", alice).status, 200);
    expect_envelope(first.call("GET", "account/check_user"), 200, "Response success", {{"exist_user", true}});
    expect_envelope(second.call("GET", "account/check_user"), 200, "Response success", {{"exist_user", false}});
    EXPECT_EQ(second.call("POST", "account/register", bob).status, 200);
    EXPECT_EQ(second.call("POST", "account/login", {{"username", "alice"}, {"password", "secret1"}}).status, 400);

    // Its own clock: a token of the first graph has long run out by the second's.
    auto login = first.call("POST", "account/login", {{"username", "alice"}, {"password", "secret1"}});
    ASSERT_EQ(login.status, 200) << login.body;
    const std::string token = login.result()["token"].get<std::string>();
    auto info = first.call("GET", "account/info", nullptr, token);
    EXPECT_EQ(info.status, 200) << info.body;
    EXPECT_EQ(info.result()["username"], "alice");
    EXPECT_EQ(second.call("GET", "account/info", nullptr, token).status, 400);

    // Its own probe of the miners' servers.
    const SortedJson heartbeat{{"address", "http://miner.example"}};
    expect_envelope(first.call("POST", "minerManage/miner_heartbeat", heartbeat), 200, "Response success",
                    "Connect miner successfully");
    expect_envelope(second.call("POST", "minerManage/miner_heartbeat", heartbeat), 400, "Connect miner failed");
    EXPECT_EQ(first.probed(), std::vector<std::string>{"http://miner.example"});
    EXPECT_EQ(second.probed(), std::vector<std::string>{"http://miner.example"});

    // Its own password salt: each stored hash is over its own graph's salt.
    const std::string alice_hash = first.stored_hash("alice");
    const std::string bob_hash = second.stored_hash("bob");
    EXPECT_TRUE(auth::check_password(alice_hash, "secret1", first.settings().salt).ok());
    EXPECT_FALSE(auth::check_password(alice_hash, "secret1", second.settings().salt).ok());
    EXPECT_TRUE(auth::check_password(bob_hash, "secret2", second.settings().salt).ok());
    EXPECT_FALSE(auth::check_password(bob_hash, "secret2", first.settings().salt).ok());

    // Its own token key: with both clocks alike, a token of the second graph still fails the first's
    // check (bob and alice have the same account id, so only the key tells them apart).
    auto bob_login = second.call("POST", "account/login", {{"username", "bob"}, {"password", "secret2"}});
    ASSERT_EQ(bob_login.status, 200) << bob_login.body;
    EXPECT_EQ(bob_login.result()["id"], login.result()["id"]);
    const std::string bob_token = bob_login.result()["token"].get<std::string>();
    EXPECT_EQ(second.call("GET", "account/info", nullptr, bob_token).result()["username"], "bob");
    first.set_now(second.now());
    expect_envelope(first.call("GET", "account/info", nullptr, bob_token), 400, auth::kTokenParsingError);
}

}  // namespace
}  // namespace jox::testing
