// The real process's start-up among other processes: one process per database on each engine (a second
// refuses and names the database; once the first is killed a new one starts), and with a registered pool
// a port that another process holds, or an empty gateway, says so before any chain call or background job.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/service_process.hpp"
#include "db/engine_fixture.hpp"
#include "db/query.hpp"
#include "doubles/gateway/gateway_double.hpp"
#include "e2e/process_watch.hpp"
#include "frame/json.hpp"
#include "models/pool_tables.hpp"

namespace jox::testing {
namespace {

using namespace jox::test;
namespace fs = std::filesystem;

// Lines that only the background work prints: the jobs, the status and incentive loops, the chain start-up.
const char* const kTaskLines[] = {"Start run runCronJobs", "start to cron", "start chain connection"};

class OneProcessPerDatabase : public ::testing::TestWithParam<db::Engine> {
protected:
    void SetUp() override {
        if (GetParam() == db::Engine::sqlite) return;
        std::string why_not;
        server_db_ = TempDatabase::create(GetParam(), why_not);
        if (!server_db_) GTEST_SKIP() << why_not;
    }

    std::string datasource() const { return server_db_ ? datasource_yaml(server_db_->source()) : ServiceRoot::kSqlite; }

    // The database as the refusal names it; the SQLite file as the second process reaches it.
    std::string named(const ServiceRoot& second) const {
        if (!server_db_) return "the SQLite database " + (second.root() / "database/jox.db").string();
        const auto& s = server_db_->source();
        return std::string(GetParam() == db::Engine::postgres ? "the PostgreSQL" : "the MariaDB") + " database \"" +
               s.database + "\" on " + s.host + ":" + std::to_string(s.port);
    }

    db::ConnectSpec spec(const ServiceRoot& first) const {
        if (!server_db_) return db::sqlite_file_spec((first.root() / "database/jox.db").string());
        return server_db_->connect_spec().value();
    }

    std::unique_ptr<TempDatabase> server_db_;
};

TEST_P(OneProcessPerDatabase, ASecondRefusesUntilTheFirstIsKilled) {
    ServiceRoot first, second;
    const unsigned short first_port = free_port(), second_port = free_port();
    first.write_settings(first_port, datasource());
    second.write_settings(second_port, datasource());
    if (!server_db_) {  // the second root's database folder is the first's: both reach one SQLite file
        fs::create_directory(first.root() / "database");
        fs::create_directory_symlink(first.root() / "database", second.root() / "database");
    }

    first.start();
    ASSERT_FALSE(wait_for_ping(first_port, "--http1.1").empty()) << first.output();
    second.start();
    EXPECT_EQ(second.wait_exit(60s), 1) << second.output();
    EXPECT_EQ(lines_of(second.standard_error()),
              std::vector<std::string>{named(second) + " is in use by another jox_manage process (datasource in " +
                                       second.settings_path().string() + ")"});
    for (const char* line : kTaskLines) EXPECT_EQ(second.output().find(line), std::string::npos) << line;
    EXPECT_FALSE(wait_for_ping(first_port, "--http1.1").empty()) << "the first still serves";

    first.stop();  // SIGKILL: the kernel or the server lets its lock go
    ASSERT_TRUE(lock_once_free(spec(first)).ok());
    second.start();
    EXPECT_FALSE(wait_for_ping(second_port, "--http1.1").empty()) << second.output();
}

INSTANTIATE_TEST_SUITE_P(Engines, OneProcessPerDatabase, ::testing::ValuesIn(kEngines), engine_label);

// A root with the pool account registered and config.json naming `gateway`.
class RegisteredPool : public ::testing::Test {
protected:
    void SetUp() override {
        service.write_settings(port);
        std::shared_ptr<db::Database> database;
        open_after_first_life(service, port, database);
        models::MPAsset asset;
        asset.account = "poolaccount1";
        ASSERT_TRUE(db::create(*database, asset).ok());
    }

    void name_gateway(const std::string& gateway) {
        const SortedJson config{{"dbConfig", {{"config", (service.root() / "app/config").string()}}},
                                {"chainConfig", {{"gateway", gateway}}},
                                {"httpCliConfig", {{"timeout", 5}}}};
        service.write("app/config/config.json", config.dump(2));
    }

    test::GatewayDouble gateway{{"http://127.0.0.1:1", "", "", "chain"}};
    ServiceRoot service;
    unsigned short port = free_port();
};

TEST_F(RegisteredPool, APortHeldElsewhereEndsTheStartUpBeforeTheChainAndTheJobs) {
    name_gateway(gateway.url() + "/gateway");
    {
        HeldPort held;
        service.write_settings(held.port());
        service.start(kFastClock);
        EXPECT_EQ(service.wait_exit(60s), 1) << service.output();
        EXPECT_EQ(lines_of(service.standard_error()), std::vector<std::string>{port_in_use_line(service, held.port())});
    }
    EXPECT_TRUE(gateway.paths().empty()) << "the chain start-up ran";
    for (const char* line : kTaskLines) EXPECT_EQ(service.output().find(line), std::string::npos) << line;

    // The same start with the port free: the chain start-up asks the gateway and the jobs run.
    service.write_settings(port);
    service.start(kFastClock);
    ASSERT_FALSE(wait_for_ping(port, "--http1.1").empty()) << service.output();
    EXPECT_FALSE(gateway.paths().empty());
    EXPECT_TRUE(eventually([&] { return service.output().find("Start run runCronJobs") != std::string::npos; }));
}

// An empty gateway, as scripts/setup-and-run.sh leaves it: the chain start-up says so at once, without
// asking an empty address again and again, and the service serves.
TEST_F(RegisteredPool, AnEmptyGatewayIsNamedWithoutRetries) {
    name_gateway("");
    service.start();
    ASSERT_FALSE(wait_for_ping(port, "--http1.1").empty()) << service.output();
    EXPECT_TRUE(eventually([&] {
        return service.output().find("chain start-up failed: chainConfig.gateway is empty in config.json") !=
               std::string::npos;
    })) << service.output();
    EXPECT_EQ(service.output().find("retry connect url"), std::string::npos) << service.output();
}

}  // namespace
}  // namespace jox::testing
