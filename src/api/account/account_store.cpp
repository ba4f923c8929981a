/*
 * Builds the account statements with db::Query and hands errors back as Results. Single lookups
 * and changes pick their row by id or exact name, while page and count_matching share a looser
 * name filter. Creating the sole account takes a count and an insert that must hold together, so
 * it runs in a transaction behind a process mutex and a table lock.
 */
#include "api/account/account_store.hpp"

#include "db/paginate.hpp"
#include "db/query.hpp"
#include "db/table_lock.hpp"

namespace jox::api::account {
namespace {

using models::AccountEntity;

// Names compare byte for byte on every engine (MySQL's default collation would ignore case).
void add_exact_name(db::Query<AccountEntity>& q, const std::string& username) {
    q.where(q.col("username") + q.parts().dialect().binary_collation() + " = ?", {username});
}

// An empty filter adds no condition; "ann" becomes "%ann%" and so also finds "Joanna".
void add_name_filter(db::Query<AccountEntity>& q, const std::string& filter) {
    // Lower case on both sides: every engine then matches alike, whatever its collation.
    if (!filter.empty()) q.where("LOWER(" + q.col("username") + ") LIKE LOWER(?)", {"%" + filter + "%"});
}

}  // namespace

Result<int64_t> AccountStore::count_live() { return db::Query<AccountEntity>(db_).count(); }

Result<bool> AccountStore::create_sole_account(const std::string& username, const std::string& password_hash) {
    // Registrations of this process run one at a time; the table lock below covers other processes.
    std::lock_guard guard(registration_mutex_);
    bool created = false;
    Status done = db_.transaction([&](db::Executor& tx) -> Status {
        // The lock comes before the count: otherwise another process could insert between this
        // count and the insert below, and both would create an account.
        if (auto st = db::hold_off_writers(tx, "account"); !st) return st;
        auto live = db::Query<AccountEntity>(tx).count();
        if (!live) return live.error();
        // Ends the transaction without an error and with created still false, which tells the
        // caller that an account exists.
        if (*live > 0) return {};
        AccountEntity row;
        row.username = username;
        row.password = password_hash;
        // Login refuses status 0, so a new account starts with 1.
        row.status = 1;
        if (auto st = db::create(tx, row); !st) return st;
        created = true;
        return {};
    });
    // The flag counts only when the whole transaction succeeded; it may already be true when a
    // later step fails.
    if (!done) return done.error();
    return created;
}

Result<AccountEntity> AccountStore::find_by_username(const std::string& username) {
    db::Query<AccountEntity> q(db_);
    add_exact_name(q, username);
    return q.first();
}

Result<AccountEntity> AccountStore::find_by_id(int64_t id) {
    return db::Query<AccountEntity>(db_).where_eq("id", id).first();
}

Result<int64_t> AccountStore::soft_delete(int64_t id) {
    return db::Query<AccountEntity>(db_).where_eq("id", id).remove();
}

Result<int64_t> AccountStore::set_password_by_id(int64_t id, const std::string& password_hash) {
    return db::Query<AccountEntity>(db_).where_eq("id", id).update_column("password", password_hash);
}

Result<int64_t> AccountStore::set_password_by_username(const std::string& username, const std::string& password_hash) {
    db::Query<AccountEntity> q(db_);
    add_exact_name(q, username);
    return q.update_column("password", password_hash);
}

Result<int64_t> AccountStore::read_status(int64_t id) {
    // Reads two columns only, so no other field of this entity may be relied on.
    auto current = db::Query<AccountEntity>(db_).select({"id", "status"}).where_eq("id", id).first();
    if (!current) return current.error();
    return current->status.value_or(0);
}

Result<int64_t> AccountStore::set_status(int64_t id, int64_t status) {
    return db::Query<AccountEntity>(db_).where_eq("id", id).update_column("status", status);
}

Result<std::vector<AccountEntity>> AccountStore::page(const std::string& filter, std::string_view page_number,
                                                      std::string_view page_size) {
    db::Query<AccountEntity> q(db_);
    // The password hash is left out, as lists have no use for it.
    q.select({"id", "username", "status", "created_at", "updated_at"});
    add_name_filter(q, filter);
    // Paging needs a fixed order: without one the engine could repeat or skip rows between pages.
    q.order_by("id").scope(db::paginate(page_number, page_size));
    return q.find();
}

Result<int64_t> AccountStore::count_matching(const std::string& filter) {
    db::Query<AccountEntity> q(db_);
    add_name_filter(q, filter);
    return q.count();
}

}  // namespace jox::api::account
