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
class connection_pool;
}  // namespace soci

namespace jox::storage {

// Hands out a session for one unit of work (a pooled session is returned to its pool when destroyed).
using SessionFactory = std::function<std::unique_ptr<soci::session>()>;

// Sessions borrowed from a SOCI connection pool; the pool must outlive every session handed out.
SessionFactory sessions_from_pool(soci::connection_pool& pool);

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
