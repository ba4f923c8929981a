#include "storage/storage_test_db.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

namespace jox::test {

namespace {

enum class Kind { kText, kInt, kBool, kTime, kDouble };
struct Column {
    const char* name;
    Kind kind;
};

std::string type_of(const std::string& engine, Kind k) {
    const bool pg = engine == "postgresql", my = engine == "mysql";
    switch (k) {
        case Kind::kText: return my ? "LONGTEXT" : "TEXT";
        case Kind::kInt: return "BIGINT";
        case Kind::kBool: return pg ? "BOOLEAN" : my ? "TINYINT(1)" : "NUMERIC";
        case Kind::kTime: return pg ? "TIMESTAMPTZ" : my ? "DATETIME(3)" : "DATETIME";
        case Kind::kDouble: return pg ? "DOUBLE PRECISION" : my ? "DOUBLE" : "REAL";
    }
    return "TEXT";
}

std::string create_table(const std::string& engine, const std::string& table, const std::vector<Column>& cols) {
    const char q = engine == "mysql" ? '`' : '"';
    std::string id = engine == "postgresql" ? "BIGSERIAL PRIMARY KEY"
                     : engine == "mysql"    ? "BIGINT UNSIGNED AUTO_INCREMENT PRIMARY KEY"
                                            : "INTEGER PRIMARY KEY AUTOINCREMENT";
    std::string sql = "CREATE TABLE " + table + " (id " + id +
                      ", created_at " + type_of(engine, Kind::kTime) + " NULL, updated_at " +
                      type_of(engine, Kind::kTime) + " NULL, deleted_at " + type_of(engine, Kind::kTime) +
                      " NULL, memo " + type_of(engine, Kind::kText);
    for (const auto& c : cols) sql += std::string(", ") + q + c.name + q + " " + type_of(engine, c.kind);
    return sql + ")";
}

std::string unique_suffix() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    return std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" + std::to_string(rd() % 100000);
}

}  // namespace

std::optional<std::string> StorageTestDb::unavailable_reason(const std::string& engine) {
    if (engine == "postgresql" && !std::getenv("JOX_TEST_POSTGRES")) return "JOX_TEST_POSTGRES is not set";
    if (engine == "mysql" && !std::getenv("JOX_TEST_MYSQL")) return "JOX_TEST_MYSQL is not set";
    return std::nullopt;
}

StorageTestDb::StorageTestDb(const std::string& engine, std::size_t pool_size) : engine_(engine) {
    const std::string suffix = unique_suffix();
    if (engine == "sqlite3") {
        tmp_dir_ = (std::filesystem::temp_directory_path() / ("jox_storage_" + suffix)).string();
        std::filesystem::create_directories(tmp_dir_);
        connect_ = "db=" + tmp_dir_ + "/test.db timeout=10";
        admin_ = std::make_unique<soci::session>("sqlite3", connect_);
        *admin_ << "PRAGMA journal_mode=WAL";
    } else if (engine == "postgresql") {
        const std::string base = std::getenv("JOX_TEST_POSTGRES");
        const std::string schema = "jox_st_" + suffix;
        admin_ = std::make_unique<soci::session>("postgresql", base);
        *admin_ << "CREATE SCHEMA " + schema;
        cleanup_ = "DROP SCHEMA " + schema + " CASCADE";
        connect_ = base + " options='-csearch_path=" + schema + "'";
    } else {
        const std::string base = std::getenv("JOX_TEST_MYSQL");
        const std::string db = "jox_test_st_" + suffix;
        admin_ = std::make_unique<soci::session>("mysql", base);
        *admin_ << "CREATE DATABASE " + db;
        cleanup_ = "DROP DATABASE " + db;
        std::string with_db = base;
        with_db.replace(with_db.find("db=jox_test"), 11, "db=" + db);
        connect_ = with_db;
    }
    pool_ = std::make_unique<soci::connection_pool>(pool_size);
    for (std::size_t i = 0; i < pool_size; ++i) pool_->at(i).open(engine, connect_);
    if (engine != "sqlite3") {
        admin_ = std::make_unique<soci::session>(engine, connect_);
    }
    create_tables();
}

StorageTestDb::~StorageTestDb() {
    try {
        pool_.reset();
        if (!cleanup_.empty()) {
            const std::string base = engine_ == "postgresql" ? std::getenv("JOX_TEST_POSTGRES") : std::getenv("JOX_TEST_MYSQL");
            admin_.reset();
            soci::session s(engine_, base);
            s << cleanup_;
        }
        admin_.reset();
        if (!tmp_dir_.empty()) std::filesystem::remove_all(tmp_dir_);
    } catch (const std::exception&) {
    }
}

storage::SessionFactory StorageTestDb::sessions() { return storage::sessions_from_pool(*pool_); }

void StorageTestDb::create_tables() {
    auto& s = *admin_;
    s << create_table(engine_, "miner_config",
                      {{"ipaddress", Kind::kText},    {"space", Kind::kText},       {"token", Kind::kText},
                       {"status", Kind::kText},       {"access_key", Kind::kText},  {"secret_key", Kind::kText},
                       {"weight", Kind::kInt},        {"miner_type", Kind::kText},  {"bucket", Kind::kText},
                       {"quv_account", Kind::kText},  {"buckets_usage", Kind::kText}, {"port", Kind::kInt},
                       {"address", Kind::kText},      {"is_delete", Kind::kInt},    {"is_pin", Kind::kBool},
                       {"pin_size", Kind::kText},     {"expire_on_week", Kind::kInt}, {"stake_asset", Kind::kText},
                       {"peer_id", Kind::kText},      {"rpc", Kind::kText},         {"token_key", Kind::kText},
                       {"pellam_id", Kind::kText}});
    s << create_table(engine_, "miner_space_dis",
                      {{"miner_id", Kind::kInt}, {"order_id", Kind::kText}, {"bill_id", Kind::kText},
                       {"space", Kind::kText}, {"lock", Kind::kBool}});
    s << create_table(engine_, "quv_selling_orders",
                      {{"epoch", Kind::kInt}, {"miner_lock_pst_amount", Kind::kText}, {"state", Kind::kInt},
                       {"order_id", Kind::kText}, {"user_id", Kind::kText}, {"bill_id", Kind::kText},
                       {"miner_id", Kind::kText}, {"zov_id", Kind::kText}});
    s << create_table(engine_, "quv_bill",
                      {{"asset", Kind::kText}, {"price", Kind::kDouble}, {"bill_id", Kind::kText},
                       {"bill_state", Kind::kInt}});
    s << create_table(engine_, "quv_merkle",
                      {{"sender", Kind::kText}, {"order_id", Kind::kInt}, {"merkle_root", Kind::kText},
                       {"data_block_count", Kind::kInt}, {"transaction_id", Kind::kText}, {"state", Kind::kText},
                       {"fault", Kind::kText}, {"version", Kind::kInt}});
}

int64_t StorageTestDb::add_miner(const std::string& space, int64_t weight, const std::string& status,
                                 int64_t is_delete, const std::string& address, int64_t port) {
    auto& s = *admin_;
    static std::atomic<int> n{0};
    const std::string tag = std::to_string(n++);
    long long w = weight, d = is_delete, p = port;
    const std::string ip = "10.0.0." + tag, token = "tok" + tag, ak = "ak" + tag, sk = "sk" + tag,
                      type = "s3", bucket = "bucket" + tag;
    int pin = 0;
    s << "INSERT INTO miner_config (ipaddress, space, token, status, access_key, secret_key, weight, miner_type, "
         "bucket, port, address, is_delete, is_pin) VALUES (:a, :b, :c, :d, :e, :f, :g, :h, :i, :j, :k, :l, :m)",
        soci::use(ip), soci::use(space), soci::use(token), soci::use(status), soci::use(ak), soci::use(sk),
        soci::use(w), soci::use(type), soci::use(bucket), soci::use(p), soci::use(address), soci::use(d),
        soci::use(pin);
    long long id = 0;
    s << "SELECT MAX(id) FROM miner_config", soci::into(id);
    return id;
}

void StorageTestDb::soft_delete_miner(int64_t id) {
    long long i = id;
    const std::string now = storage::sql_now();
    *admin_ << "UPDATE miner_config SET deleted_at = :t WHERE id = :i", soci::use(now), soci::use(i);
}

void StorageTestDb::add_share(int64_t miner_id, const std::string& order_id, const std::string& space, bool lock) {
    long long m = miner_id;
    int l = lock ? 1 : 0;
    const std::string bill = "b-" + order_id;
    const char q = engine_ == "mysql" ? '`' : '"';
    *admin_ << std::string("INSERT INTO miner_space_dis (miner_id, order_id, bill_id, space, ") + q + "lock" + q +
                   ") VALUES (:m, :o, :b, :s, :l)",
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
        switch (r.get_properties(0).get_data_type()) {
            case soci::dt_integer: miner = r.get<int>(0); break;
            case soci::dt_long_long: miner = r.get<long long>(0); break;
            default: miner = std::stoll(r.get<std::string>(0));
        }
        out.push_back({miner, r.get<std::string>(1), r.get<std::string>(2), r.get<std::string>(3)});
    }
    return out;
}

int64_t StorageTestDb::count(const std::string& table) {
    long long n = 0;
    *admin_ << "SELECT COUNT(*) FROM " + table, soci::into(n);
    return n;
}

}  // namespace jox::test
