/*
 * Lends out pooled database sessions and hides the differences between the SQL engines: identifier
 * quoting, timestamp text and how a transaction starts. Transaction rolls back on destruction
 * unless commit succeeded, so an early return or an exception leaves no partial write.
 */
#include "storage/sql_session.hpp"

#include <soci/soci.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "db/database.hpp"

namespace jox::storage {

// The factory holds a reference, so the database must outlive it. A failed acquire is returned as
// an error, not thrown.
SessionFactory sessions_from_database(db::Database& database) {
    return [&database]() -> Result<SessionHandle> {
        auto lease = database.pool().acquire();
        if (!lease) return lease.error();
        // The handle keeps the lease alive; the session returns to the pool with the last handle.
        auto held = std::make_shared<db::Lease>(std::move(*lease));
        return SessionHandle(held, &held->session());
    };
}

Engine engine_of(soci::session& sql) {
    const std::string name = sql.get_backend_name();
    if (name == "postgresql") return Engine::kPostgres;
    if (name == "mysql") return Engine::kMysql;
    return Engine::kSqlite;
}

std::string quote_ident(Engine engine, std::string_view name) {
    const char q = engine == Engine::kMysql ? '`' : '"';
    std::string out(1, q);
    out.append(name);
    out.push_back(q);
    return out;
}

// UTC time in a fixed width, with the microseconds padded to six digits, so that comparing two
// such texts compares the times.
std::string sql_now() {
    using namespace std::chrono;
    const auto now = time_point_cast<microseconds>(system_clock::now());
    const std::time_t secs = system_clock::to_time_t(time_point_cast<seconds>(now));
    const auto micros = (now.time_since_epoch() % seconds(1)).count();
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%06lld", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(micros));
    return buf;
}

Transaction::Transaction(soci::session& sql) : sql_(sql) {}

Transaction::~Transaction() {
    if (!open_) return;
    // An exception leaving a destructor would end the process.
    try {
        sql_.rollback();
    } catch (const std::exception&) {
        // The connection is gone; the database drops the transaction with it.
    }
}

Status Transaction::begin() {
    try {
        // SQLite's plain BEGIN takes no write lock until the first write, which can then fail as
        // busy after earlier reads. IMMEDIATE takes the lock up front.
        if (engine_of(sql_) == Engine::kSqlite)
            sql_ << "BEGIN IMMEDIATE";
        else
            sql_.begin();
        // Set only after the start succeeded, so a failed begin does not mark a transaction as
        // open.
        open_ = true;
        return {};
    } catch (const std::exception& e) {
        return make_error(std::string("begin transaction: ") + e.what());
    }
}

Status Transaction::commit() {
    try {
        sql_.commit();
        // A commit that throws skips this line, leaving the destructor to roll back.
        open_ = false;
        return {};
    } catch (const std::exception& e) {
        return make_error(std::string("commit: ") + e.what());
    }
}

}  // namespace jox::storage
