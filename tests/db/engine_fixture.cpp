/*
 * Gives each database test a throwaway database and removes it afterwards. TempDatabase::create
 * opens a SQLite file in a new temporary directory, or takes the settings server_source reads,
 * creates a randomly named database on that server and opens it. The object notes the directory or
 * name before making it, so its destructor can clean up even after a half-finished create.
 * EngineTest::SetUp turns a missing database into a skip or a failure.
 */
#include "db/engine_fixture.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

#include "db/statement.hpp"

namespace jox::testing {

namespace fs = std::filesystem;

// The result becomes the tail of a test's name, so the labels must differ from one another and
// hold only letters, digits and underscores, or GoogleTest rejects them.
std::string engine_label(const ::testing::TestParamInfo<db::Engine>& info) {
    switch (info.param) {
        case db::Engine::sqlite: return "Sqlite";
        case db::Engine::postgres: return "Postgres";
        case db::Engine::mysql: return "Mysql";
    }
    return "Unknown";
}

namespace {

std::string random_suffix() {
    std::random_device rd;
    // The process id is mixed in from bit 20 up, so test processes running at once get different
    // seeds even where random_device yields the same number.
    std::mt19937_64 gen(rd() ^ (uint64_t(::getpid()) << 20));
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (int i = 0; i < 12; ++i) out += digits[gen() % 36];
    return out;
}

// "key=value key=value" as the driver strings of the test environment write them.
config::DataSourceConfig parse_env(const char* text, const char* driver) {
    config::DataSourceConfig s;
    s.driver_name = driver;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        // The first '=' splits the word, so dbname=a=b gives the value a=b. Words without one and
        // unknown keys are skipped, and a value cannot contain spaces.
        auto eq = word.find('=');
        if (eq == std::string::npos) continue;
        std::string key = word.substr(0, eq), value = word.substr(eq + 1);
        if (key == "host") s.host = value;
        if (key == "port") s.port = std::stoll(value);
        if (key == "dbname" || key == "db") s.database = value;
        if (key == "user") s.username = value;
        if (key == "password") s.password = value;
    }
    return s;
}

}  // namespace

bool server_source(db::Engine engine, config::DataSourceConfig& out) {
    const char* var = engine == db::Engine::postgres ? "JOX_TEST_POSTGRES" : "JOX_TEST_MYSQL";
    const char* text = std::getenv(var);
    if (!text || !*text) return false;
    out = parse_env(text, engine == db::Engine::postgres ? "postgres" : "mysql");
    return true;
}

Result<std::unique_ptr<db::InstanceLock>> lock_once_free(const db::ConnectSpec& spec) {
    auto lock = db::lock_database(spec);
    // Only unavailable is worth waiting out; another error returns at once. The 600 retries, 100
    // ms apart, make up the minute, after which the last refusal is returned.
    for (int i = 0; i < 600 && !lock && lock.error().is(ErrorKind::unavailable); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        lock = db::lock_database(spec);
    }
    return lock;
}

std::string datasource_yaml(const config::DataSourceConfig& source) {
    return "datasource:\n  driverName: " + source.driver_name + "\n  host: " + source.host +
           "\n  port: " + std::to_string(source.port) + "\n  database: " + source.database +
           "\n  username: " + source.username + "\n  password: \"" + source.password + "\"\n";
}

std::unique_ptr<TempDatabase> TempDatabase::create(db::Engine engine, std::string& why_not) {
    auto t = std::unique_ptr<TempDatabase>(new TempDatabase());
    t->engine_ = engine;
    if (engine == db::Engine::sqlite) {
        t->dir_ = (fs::temp_directory_path() / ("jox_db_" + random_suffix())).string();
        fs::create_directories(t->dir_);
        t->sqlite_path_ = t->dir_ + "/test.db";
        auto opened = db::open_database(db::sqlite_file_spec(t->sqlite_path_));
        if (!opened) {
            why_not = opened.message();
            return nullptr;
        }
        t->db_ = *opened;
        return t;
    }
    if (!server_source(engine, t->admin_)) {
        why_not = engine == db::Engine::postgres ? "JOX_TEST_POSTGRES is not set" : "JOX_TEST_MYSQL is not set";
        return nullptr;
    }
    auto admin = db::open_database(t->admin_);
    if (!admin) {
        why_not = "test server unreachable: " + admin.message();
        return nullptr;
    }
    // From here on the destructor has a database to drop. Setting the name before CREATE runs does
    // no harm if that fails, because the drop says IF EXISTS.
    t->name_ = "jox_test_" + random_suffix();
    // template0 lets PostgreSQL use UTF8 whatever encoding template1 has; utf8mb4 lets MySQL store
    // four-byte characters.
    std::string create = engine == db::Engine::mysql
                             ? "CREATE DATABASE `" + t->name_ + "` CHARACTER SET utf8mb4"
                             : "CREATE DATABASE \"" + t->name_ + "\" ENCODING 'UTF8' TEMPLATE template0";
    if (auto made = (*admin)->exec(create); !made) {
        why_not = "cannot create test database: " + made.message();
        return nullptr;
    }
    t->source_ = t->admin_;
    t->source_.database = t->name_;
    auto opened = db::open_database(t->source_);
    if (!opened) {
        why_not = "cannot open test database: " + opened.message();
        return nullptr;
    }
    t->db_ = *opened;
    return t;
}

Result<std::shared_ptr<db::Database>> TempDatabase::reopen() const {
    if (engine_ == db::Engine::sqlite) return db::open_database(db::sqlite_file_spec(sqlite_path_));
    return db::open_database(source_);
}

Result<db::ConnectSpec> TempDatabase::connect_spec() const {
    if (engine_ == db::Engine::sqlite) return db::sqlite_file_spec(sqlite_path_);
    return db::connect_spec(source_);
}

TempDatabase::~TempDatabase() {
    db_.reset();
    if (engine_ == db::Engine::sqlite) {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
        return;
    }
    if (name_.empty()) return;
    // The drop runs in a session on the admin database, since PostgreSQL refuses to drop the
    // database a session is connected to.
    auto admin = db::open_database(admin_);
    if (!admin) return;
    if (engine_ == db::Engine::mysql) {
        (void)(*admin)->exec("DROP DATABASE IF EXISTS `" + name_ + "`");
        return;
    }
    // FORCE ends connections a test left open, but is refused while the server's own autovacuum works on
    // the database (ending that worker needs a privilege the test user lacks); the plain form then cancels
    // the worker itself.
    const std::string drop = "DROP DATABASE IF EXISTS \"" + name_ + "\"";
    if (!(*admin)->exec(drop + " WITH (FORCE)")) (void)(*admin)->exec(drop);
}

TempWorkDir::TempWorkDir(const std::string& prefix)
    : dir_(fs::temp_directory_path() / (prefix + random_suffix())), old_(fs::current_path()) {
    fs::create_directories(dir_);
    fs::current_path(dir_);
}

TempWorkDir::~TempWorkDir() {
    std::error_code ec;
    // Leave the directory before deleting it. The error_code overloads keep a failure here from
    // throwing out of the destructor.
    fs::current_path(old_, ec);
    fs::remove_all(dir_, ec);
}

void EngineTest::SetUp() {
    std::string why_not;
    temp_ = TempDatabase::create(GetParam(), why_not);
    if (temp_) return;
    // The wording of why_not decides: create's "is not set" texts skip the test, while an
    // unreachable server or a failed CREATE fails it. Keep both sides in step.
    if (why_not.find("is not set") != std::string::npos) GTEST_SKIP() << why_not;
    FAIL() << why_not;
}

}  // namespace jox::testing
