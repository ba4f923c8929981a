#pragma once
// A fresh, empty database per test on each engine: SQLite in a temporary directory, PostgreSQL and MariaDB
// as a database of their own (jox_test_<random>) created on the servers named by JOX_TEST_POSTGRES and
// JOX_TEST_MYSQL and dropped afterwards. Engines without their variable are skipped.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "config/server_config.hpp"
#include "db/connect.hpp"
#include "db/database.hpp"
#include "db/instance_lock.hpp"

namespace jox::testing {

// The engines as test parameters.
inline const db::Engine kEngines[] = {db::Engine::sqlite, db::Engine::postgres, db::Engine::mysql};
std::string engine_label(const ::testing::TestParamInfo<db::Engine>& info);

// The server settings of the test server for a server engine, read from the environment; false when unset.
bool server_source(db::Engine engine, config::DataSourceConfig& out);

// The datasource block of a settings file that names this server database.
std::string datasource_yaml(const config::DataSourceConfig& source);

// The database's one-process lock as soon as its holder has let it go: a server ends a closed session's
// locks a moment after the client closed it. Polls for up to a minute.
Result<std::unique_ptr<db::InstanceLock>> lock_once_free(const db::ConnectSpec& spec);

class TempDatabase {
public:
    // Creates the database; answers an error text in `why_not` when the engine is not available.
    static std::unique_ptr<TempDatabase> create(db::Engine engine, std::string& why_not);
    ~TempDatabase();

    db::Database& db() { return *db_; }
    std::shared_ptr<db::Database> shared() { return db_; }
    db::Engine engine() const { return engine_; }
    // Settings that open this database again (server engines) or the SQLite file path.
    const config::DataSourceConfig& source() const { return source_; }
    const std::string& sqlite_path() const { return sqlite_path_; }
    // Opens a second, independent handle on the same database.
    Result<std::shared_ptr<db::Database>> reopen() const;
    // The driver settings of this database, for a raw driver session next to the layer.
    Result<db::ConnectSpec> connect_spec() const;

private:
    db::Engine engine_ = db::Engine::sqlite;
    config::DataSourceConfig source_;
    config::DataSourceConfig admin_;
    std::string name_;
    std::string dir_;
    std::string sqlite_path_;
    std::shared_ptr<db::Database> db_;
};

// A fresh temporary directory as the working directory while it lives (SQLite start-up makes
// "database/<name>" under the working directory); the old one comes back and the temporary one goes at
// the end, also when an assertion ends the test early.
class TempWorkDir {
public:
    explicit TempWorkDir(const std::string& prefix);
    ~TempWorkDir();
    TempWorkDir(const TempWorkDir&) = delete;
    TempWorkDir& operator=(const TempWorkDir&) = delete;

    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path dir_;
    std::filesystem::path old_;
};

// Test base: a TempDatabase per test for the parameter's engine, or a skip.
class EngineTest : public ::testing::TestWithParam<db::Engine> {
protected:
    void SetUp() override;
    void TearDown() override { temp_.reset(); }
    db::Database& db() { return temp_->db(); }
    TempDatabase& temp() { return *temp_; }

    std::unique_ptr<TempDatabase> temp_;
};

}  // namespace jox::testing
