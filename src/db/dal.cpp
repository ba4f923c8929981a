/*
 * Opens a plain session pool from a driver name and a raw connection text, apart from the
 * settings-driven path. new_db() checks the driver, prepares the directory of a SQLite file,
 * chooses pool limits and creates the pool; for PostgreSQL it also acquires a session at once.
 * new_dal() wraps the result and logs a failure before returning it.
 */
#include "db/dal.hpp"

#include <filesystem>

#include <fmt/format.h>
#include <soci/soci.h>

#include "frame/log.hpp"

namespace jox::db {

namespace fs = std::filesystem;

namespace {

// Only PostgreSQL has a backend name that differs from its driver name; the other two pass
// through.
std::string backend_of(const std::string& driver) { return driver == "postgres" ? "postgresql" : driver; }

Status prepare_sqlite_directory(const std::string& info) {
    std::error_code ec;
    bool exists = fs::exists(info, ec);
    // A file that does not exist yet is the normal case and goes on to the directory step; other
    // errors, such as a denied permission, stop here.
    if (ec && ec != std::errc::no_such_file_or_directory) return make_error(ec.message());
    if (exists) return {};
    // A bare file name such as "chain.db" has no parent, so there is no directory to create.
    fs::path parent = fs::path(info).parent_path();
    if (parent.empty()) return {};
    fs::create_directories(parent, ec);
    if (ec) return make_error(fmt::format("mkdir {}: {}", parent.string(), ec.message()));
    return {};
}

}  // namespace

Result<Db> new_db(const std::string& driver, const std::string& info, int pool_size) {
    if (driver != "sqlite3" && driver != "postgres" && driver != "mysql") {
        return make_error(fmt::format("sql: unknown driver \"{}\"", driver));
    }
    if (driver == "sqlite3") {
        if (auto st = prepare_sqlite_directory(info); !st) return st.error();
    }
    Db db{driver, info, false, nullptr};
    std::string backend = backend_of(driver);
    // For SQLite `info` is a file path and is wrapped as an option; for the other drivers it
    // already is the full connection text.
    std::string connect = driver == "sqlite3" ? fmt::format("db=\"{}\"", info) : info;
    PoolLimits limits;
    if (driver == "sqlite3") limits.max_open = 1;
    // A positive size, say 8, sets the first two limits to 8 and the third to 0 seconds. Zero or
    // less keeps the defaults, and the other drivers ignore pool_size.
    if (driver == "postgres" && pool_size > 0) limits = PoolLimits{pool_size, pool_size, std::chrono::seconds{0}};
    db.handle = SessionPool::create(
        [backend, connect]() -> Result<std::unique_ptr<soci::session>> {
            // Sessions come out as SOCI opens them, without the time zone, WAL or function set-up
            // that open_session() adds.
            try {
                return std::make_unique<soci::session>(backend, connect);
            } catch (const soci::soci_error& e) {
                return make_error(e.get_error_message());
            }
        },
        limits);
    if (driver == "postgres") {
        auto ping = db.handle->acquire();
        if (!ping) return ping.error();
        db.is_postgres = true;
    }
    return db;
}

Result<DAL> new_dal(const std::string& driver, const std::string& info, int pool_size) {
    auto db = new_db(driver, info, pool_size);
    if (!db) {
        // For a server driver the connection text may contain a password, so the log line gets a
        // fixed phrase instead.
        const std::string shown = driver == "sqlite3" ? info : "(connection text hidden)";
        log::file_println(fmt::format("fail with db init:{}, {}, {}, err:{}", driver, shown, pool_size, db.message()));
        return db.error();
    }
    return DAL{std::move(*db)};
}

}  // namespace jox::db
