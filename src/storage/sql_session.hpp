#pragma once
// Database access shared by the storage tables: where sessions come from, which engine they speak,
// identifier quoting per engine and a transaction guard.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace soci {
class session;
}  // namespace soci

namespace jox::db {
class Database;
}  // namespace jox::db

namespace jox::storage {

// A session for one unit of work; a pooled session goes back to its pool when the last handle goes.
using SessionHandle = std::shared_ptr<soci::session>;
// Hands out sessions; an error when none can be had (database unreachable, pool closed).
using SessionFactory = std::function<Result<SessionHandle>()>;

// Sessions leased from the process's database handle, which must outlive every session handed out.
SessionFactory sessions_from_database(db::Database& database);

enum class Engine { kSqlite, kPostgres, kMysql };

Engine engine_of(soci::session& sql);

// `name` quoted as an identifier of the engine (`lock` is reserved in MySQL).
std::string quote_ident(Engine engine, std::string_view name);

// The current time as bound to timestamp columns: "YYYY-MM-DD HH:MM:SS.ffffff" in UTC.
std::string sql_now();

// One transaction on a session; rolled back unless committed. SQLite takes its write lock at the start
// so that two writers never deadlock upgrading a read lock.
class Transaction {
public:
    explicit Transaction(soci::session& sql);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    Status begin();
    Status commit();

private:
    soci::session& sql_;
    bool open_ = false;
};

}  // namespace jox::storage
