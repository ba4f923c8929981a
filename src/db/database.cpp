/*
 * Runs SQL on leased sessions and holds the process-wide database handle. A single query, exec or
 * insert takes its own lease for one statement, whereas transaction() keeps one lease from BEGIN
 * to COMMIT or ROLLBACK and gives its body an Executor bound to that session. Failed statements
 * are noted on the lease. Start-up publishes the handle once, and process_database() may be called
 * only after that.
 */
#include "db/database.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <soci/soci.h>

#include "db/statement.hpp"

namespace jox::db {

Database::Database(Engine engine, std::shared_ptr<SessionPool> pool) : dialect_(engine), pool_(std::move(pool)) {}

namespace {

// A failed statement makes the pool check its session before keeping it.
template <class T>
Result<T> noted(Lease& lease, Result<T> result) {
    if (!result) lease.note_failure();
    return result;
}

}  // namespace

// Queries hand the lease's statement cache to run_query(), so prepared statements stay with the
// session they were prepared on; exec and insert run without it.
Result<Rows> Database::query(std::string_view sql, const Values& args) {
    auto lease = pool_->acquire();
    if (!lease) return lease.error();
    return noted(*lease, run_query(lease->session(), sql, args, &lease->statements()));
}

Result<int64_t> Database::exec(std::string_view sql, const Values& args) {
    auto lease = pool_->acquire();
    if (!lease) return lease.error();
    return noted(*lease, run_exec(lease->session(), sql, args));
}

Result<int64_t> Database::insert(std::string_view sql, const Values& args, std::string_view table, bool returning_id) {
    auto lease = pool_->acquire();
    if (!lease) return lease.error();
    return noted(*lease, run_insert(lease->session(), sql, args, table, returning_id));
}

namespace {

// Statements of one transaction, all on the leased session.
class TxExecutor final : public Executor {
public:
    // Keeps references only, so it must not be used after the transaction() call that created it.
    // It takes no lease of its own, which is what holds its statements inside the transaction.
    TxExecutor(const Dialect& dialect, soci::session& session, StatementCache& statements)
        : dialect_(dialect), session_(session), statements_(statements) {}
    const Dialect& dialect() const override { return dialect_; }
    Result<Rows> query(std::string_view sql, const Values& args) override {
        return run_query(session_, sql, args, &statements_);
    }
    Result<int64_t> exec(std::string_view sql, const Values& args) override { return run_exec(session_, sql, args); }
    Result<int64_t> insert(std::string_view sql, const Values& args, std::string_view table,
                           bool returning_id) override {
        return run_insert(session_, sql, args, table, returning_id);
    }

private:
    const Dialect& dialect_;
    soci::session& session_;
    StatementCache& statements_;
};

}  // namespace

// Commits when `body` returns success and rolls back when it returns an error or throws. The body
// has to work through the Executor it is given: a call on the Database itself takes a separate
// lease and so is not part of this transaction.
Status Database::transaction(const std::function<Status(Executor&)>& body) {
    auto lease = pool_->acquire();
    if (!lease) return lease.error();
    soci::session& session = lease->session();
    if (auto begun = run_exec(session, dialect_.begin_statement(), {}); !begun) {
        lease->note_failure();
        return begun.error();
    }
    TxExecutor tx(dialect_, session, lease->statements());
    Status outcome;
    // An exception must not leave this function while the transaction is open, so it becomes an
    // error and takes the same rollback path.
    try {
        outcome = body(tx);
    } catch (const std::exception& e) {
        outcome = make_error(e.what());
    } catch (...) {
        outcome = make_error("transaction body failed");
    }
    if (!outcome) {
        // Failures of single statements inside the body are not noted by TxExecutor, so the lease
        // learns of them here. The result of ROLLBACK is dropped so that the caller sees the first
        // error.
        lease->note_failure();
        (void)run_exec(session, "ROLLBACK", {});
        return outcome;
    }
    // A failed COMMIT may leave the transaction open, so a ROLLBACK follows before the session
    // goes back, and the commit error is returned.
    if (auto committed = run_exec(session, "COMMIT", {}); !committed) {
        lease->note_failure();
        (void)run_exec(session, "ROLLBACK", {});
        return committed.error();
    }
    return {};
}

namespace {
// Never destroyed: background threads may still use the handle while the process exits.
std::shared_ptr<Database>& published_handle() {
    static auto* handle = new std::shared_ptr<Database>();
    return *handle;
}
// Set only after the handle is stored, so a thread that reads true also sees the finished handle.
std::atomic<bool> published{false};
}  // namespace

// Expects a single publishing thread, as the test and the store are separate steps. A later call
// changes nothing and drops its argument.
void publish_database(std::shared_ptr<Database> database) {
    if (published.load()) return;  // set once, never replaced
    published_handle() = std::move(database);
    published.store(true);
}

bool database_published() { return published.load(); }

// Returns a reference, so there is no way to report a missing handle to the caller; the process
// stops with a message instead. Callers that may run earlier can ask database_published() first.
Database& process_database() {
    if (!published.load()) {
        std::fputs("database handle used before start-up opened it\n", stderr);
        std::abort();
    }
    return *published_handle();
}

}  // namespace jox::db
