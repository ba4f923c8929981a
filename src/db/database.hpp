#pragma once
// The database handle: a session pool plus the engine's dialect. Statements run on a pooled session each,
// or all on one session inside a transaction.
#include <functional>
#include <memory>
#include <string_view>

#include "db/dialect.hpp"
#include "db/pool.hpp"
#include "db/value.hpp"
#include "frame/result.hpp"

namespace jox::db {

// Where statements run: the whole database (a pooled session per statement) or one open transaction.
class Executor {
public:
    virtual ~Executor() = default;
    virtual const Dialect& dialect() const = 0;
    virtual Result<Rows> query(std::string_view sql, const Values& args = {}) = 0;
    // Answers the number of affected rows.
    virtual Result<int64_t> exec(std::string_view sql, const Values& args = {}) = 0;
    // Answers the new id (0 when no row was inserted); see run_insert.
    virtual Result<int64_t> insert(std::string_view sql, const Values& args, std::string_view table,
                                   bool returning_id) = 0;
};

class Database final : public Executor {
public:
    Database(Engine engine, std::shared_ptr<SessionPool> pool);

    const Dialect& dialect() const override { return dialect_; }
    Result<Rows> query(std::string_view sql, const Values& args = {}) override;
    Result<int64_t> exec(std::string_view sql, const Values& args = {}) override;
    Result<int64_t> insert(std::string_view sql, const Values& args, std::string_view table,
                           bool returning_id) override;

    // Runs `body` in one transaction on one session: committed when it answers success, rolled back
    // otherwise (also when it throws).
    Status transaction(const std::function<Status(Executor&)>& body);

    void set_pool_limits(PoolLimits limits) { pool_->set_limits(limits); }
    SessionPool& pool() { return *pool_; }

private:
    Dialect dialect_;
    std::shared_ptr<SessionPool> pool_;
};

// The process-wide handle: published once during start-up, before any request or task exists.
void publish_database(std::shared_ptr<Database> database);
bool database_published();
// The published handle; calling it before publication is a programming error and aborts.
Database& process_database();

}  // namespace jox::db
