/*
 * Builds a migrated throwaway database for one storage test, then writes and reads its rows in
 * plain SQL. The constructor creates the database, migrates it and opens the admin session in that
 * order, and throws if a step fails, so a finished object is ready for use. Code under test goes
 * through database_ while fixture rows go through admin_; both reach the same tables.
 */
#include "storage/storage_test_db.hpp"

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "db/migrate.hpp"
#include "db/time.hpp"
#include "models/setup.hpp"

namespace jox::test {

namespace {

// Unwraps a Result in setup code, where no caller could handle an error: a failure becomes an
// exception whose text starts with `what`.
template <class T>
T must(Result<T> r, const char* what) {
    if (!r) throw std::runtime_error(std::string(what) + ": " + r.message());
    return std::move(*r);
}

// Every name other than the two servers means SQLite, a misspelt one included.
db::Engine engine_named(const std::string& engine) {
    if (engine == "postgresql") return db::Engine::postgres;
    if (engine == "mysql") return db::Engine::mysql;
    return db::Engine::sqlite;
}

}  // namespace

// Lets a test skip before construction, since the constructor throws. It checks only that the
// variable exists and does not try to connect; SQLite needs no setting.
std::optional<std::string> StorageTestDb::unavailable_reason(const std::string& engine) {
    if (engine == "postgresql" && !std::getenv("JOX_TEST_POSTGRES")) return "JOX_TEST_POSTGRES is not set";
    if (engine == "mysql" && !std::getenv("JOX_TEST_MYSQL")) return "JOX_TEST_MYSQL is not set";
    return std::nullopt;
}

StorageTestDb::StorageTestDb(const std::string& engine) : engine_(engine) {
    std::string why_not;
    temp_ = testing::TempDatabase::create(engine_named(engine), why_not);
    if (!temp_) throw std::runtime_error("create test database: " + why_not);
    database_ = temp_->shared();
    if (auto st = db::migrate_all(*database_, models::pool_and_chain_steps()); !st)
        throw std::runtime_error("migrate test database: " + st.message());
    admin_ = must(db::open_session(must(temp_->connect_spec(), "test database settings")), "open admin session");
}

StorageTestDb::~StorageTestDb() {
    // The raw session and the handle go before the database is dropped.
    admin_.reset();
    database_.reset();
    temp_.reset();
}

int64_t StorageTestDb::add_miner(const std::string& space, int64_t weight, const std::string& status, int64_t is_delete,
                                 const std::string& address, int64_t port) {
    auto& s = *admin_;
    // Shared by the whole process, so no two miners get the same address, token, keys or bucket,
    // even across databases.
    static std::atomic<int> n{0};
    const std::string tag = std::to_string(n++);
    // soci::use refers to its variable until the statement runs, so every bound value needs a
    // named local of a type SOCI can bind.
    long long w = weight, d = is_delete, p = port;
    const std::string ip = "10.0.0." + tag, token = "tok" + tag, ak = "ak" + tag, sk = "sk" + tag, type = "s3",
                      bucket = "bucket" + tag;
    int pin = 0;
    s << "INSERT INTO miner_config (ipaddress, space, token, status, access_key, secret_key, weight, miner_type, "
         "bucket, port, address, is_delete, is_pin) VALUES (:a, :b, :c, :d, :e, :f, :g, :h, :i, :j, :k, :l, :m)",
        soci::use(ip), soci::use(space), soci::use(token), soci::use(status), soci::use(ak), soci::use(sk),
        soci::use(w), soci::use(type), soci::use(bucket), soci::use(p), soci::use(address), soci::use(d),
        soci::use(pin);
    long long id = 0;
    // Takes the highest id as that of the new row. This holds while ids only grow and no other
    // session adds miners between the two statements.
    s << "SELECT MAX(id) FROM miner_config", soci::into(id);
    return id;
}

void StorageTestDb::soft_delete_miner(int64_t id) {
    long long i = id;
    // The row stays in the table and only gains a deletion time, so count() still includes it.
    const std::string now = db::Timestamp::now().to_sql();
    *admin_ << "UPDATE miner_config SET deleted_at = :t WHERE id = :i", soci::use(now), soci::use(i);
}

void StorageTestDb::add_share(int64_t miner_id, const std::string& order_id, const std::string& space, bool lock) {
    long long m = miner_id;
    // The flag is stored as 0 or 1. Its column name is a reserved word in MySQL, hence the
    // dialect's quoting in the statement.
    int l = lock ? 1 : 0;
    // Derived from the order, so order "77" gets bill "b-77".
    const std::string bill = "b-" + order_id;
    *admin_ << "INSERT INTO miner_space_dis (miner_id, order_id, bill_id, space, " +
                   database_->dialect().quote("lock") + ") VALUES (:m, :o, :b, :s, :l)",
        soci::use(m), soci::use(order_id), soci::use(bill), soci::use(space), soci::use(l);
}

void StorageTestDb::add_selling_order(const std::string& order_id, const std::string& bill_id,
                                      const std::string& pst_amount, const std::string& user_id) {
    *admin_ << "INSERT INTO quv_selling_orders (order_id, bill_id, miner_lock_pst_amount, user_id) "
               "VALUES (:o, :b, :p, :u)",
        soci::use(order_id), soci::use(bill_id), soci::use(pst_amount), soci::use(user_id);
}

void StorageTestDb::add_bill(const std::string& bill_id, const std::string& memo) {
    *admin_ << "INSERT INTO quv_bill (bill_id, memo) VALUES (:b, :m)", soci::use(bill_id), soci::use(memo);
}

std::vector<StorageTestDb::Share> StorageTestDb::shares(const std::string& order_id) {
    soci::rowset<soci::row> rows = (admin_->prepare << "SELECT miner_id, order_id, bill_id, space FROM "
                                                       "miner_space_dis WHERE order_id = :o ORDER BY id",
                                    soci::use(order_id));
    std::vector<Share> out;
    for (const auto& r : rows) {
        int64_t miner = 0;
        // SOCI throws if a column is read as another type than the one it reports, and backends
        // may report the same integer column differently. Both integer widths are therefore read
        // as such, and anything else as text.
        switch (r.get_properties(0).get_data_type()) {
            case soci::dt_integer: miner = r.get<int>(0); break;
            case soci::dt_long_long: miner = r.get<long long>(0); break;
            default: miner = std::stoll(r.get<std::string>(0));
        }
        out.push_back({miner, r.get<std::string>(1), r.get<std::string>(2), r.get<std::string>(3)});
    }
    return out;
}

// A table name cannot be a bound parameter, so it is joined into the statement; pass fixed names
// only.
int64_t StorageTestDb::count(const std::string& table) {
    long long n = 0;
    *admin_ << "SELECT COUNT(*) FROM " + table, soci::into(n);
    return n;
}

}  // namespace jox::test
