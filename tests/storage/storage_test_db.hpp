#pragma once
// A private database per test (the shared TempDatabase: a temporary SQLite file, or a database of its own on
// PostgreSQL and MariaDB when JOX_TEST_POSTGRES / JOX_TEST_MYSQL name a server), migrated with the service's
// own table steps, with a raw driver session for fixture rows.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <soci/soci.h>

#include "db/connect.hpp"
#include "db/database.hpp"
#include "db/engine_fixture.hpp"

namespace jox::test {

class StorageTestDb {
public:
    // `engine` is "sqlite3", "postgresql" or "mysql"; nothing when that server is not configured.
    static std::optional<std::string> unavailable_reason(const std::string& engine);
    explicit StorageTestDb(const std::string& engine);
    ~StorageTestDb();

    db::Database& database() { return *database_; }
    soci::session& admin() { return *admin_; }
    const std::string& engine() const { return engine_; }

    // Fixture rows.
    int64_t add_miner(const std::string& space, int64_t weight, const std::string& status = "active",
                      int64_t is_delete = 0, const std::string& address = "", int64_t port = 9000);
    void soft_delete_miner(int64_t id);
    void add_share(int64_t miner_id, const std::string& order_id, const std::string& space, bool lock = true);
    void add_selling_order(const std::string& order_id, const std::string& bill_id, const std::string& pst_amount,
                           const std::string& user_id = "");
    void add_bill(const std::string& bill_id, const std::string& memo);

    struct Share {
        int64_t miner_id;
        std::string order_id;
        std::string bill_id;
        std::string space;
    };
    std::vector<Share> shares(const std::string& order_id);
    int64_t count(const std::string& table);

private:
    std::string engine_;
    std::unique_ptr<testing::TempDatabase> temp_;
    std::shared_ptr<db::Database> database_;
    std::unique_ptr<soci::session> admin_;
};

}  // namespace jox::test
