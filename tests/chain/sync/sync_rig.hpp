#pragma once
// A registered pool on a private SQLite database, with loopback stand-ins of the chain node, the
// history indexer, the gateway, the chain-info address and the storage-node daemon, and a config.json
// that names them.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "chain/account_info.hpp"
#include "chain/sync/task_deps.hpp"
#include "db/database.hpp"
#include "db/engine_fixture.hpp"
#include "doubles/chain_node/chain_node_double.hpp"
#include "doubles/daemon/daemon_double.hpp"
#include "doubles/gateway/gateway_double.hpp"
#include "doubles/http_double/http_double.hpp"
#include "doubles/indexer/indexer_double.hpp"
#include "frame/json.hpp"
#include "frame/temp_dir.hpp"
#include "outbound/client.hpp"

namespace jox::chain::sync::testing {

inline constexpr const char* kPoolAccount = "poolaccount1";
inline constexpr const char* kPoolWif = "5KQwrPbwdL6PhXujxW37FSSQZ1JiwsST4cqQzDeyXtP79zkvFD3";  // development key
inline constexpr const char* kKeyPassword = "correct horse battery";

// The chain-info address: GET answers the node's general information, or fails on demand.
class ChainInfoDouble {
public:
    ChainInfoDouble();
    std::string url() const { return server_.base_url() + "/v1/chain/get_info"; }
    void set_answer(SortedJson answer);
    void fail_next(int count);
    int requests() const;

private:
    test::HttpReply handle(const test::HttpExchange& exchange);
    mutable std::mutex mutex_;
    SortedJson answer_;
    int failures_left_ = 0;
    int requests_ = 0;
    test::HttpDouble server_;
};

SortedJson node_info(const std::string& chain_id, int64_t head);

class SyncRig {
public:
    // SQLite in the test's folder, or a database of its own on the PostgreSQL or MariaDB test server.
    explicit SyncRig(db::Engine engine = db::Engine::sqlite);
    ~SyncRig();
    // Why the engine's test server is not available (empty when it is).
    const std::string& unavailable() const { return unavailable_; }

    TaskDeps deps();
    std::shared_ptr<const AccountInfo> account();
    db::Database& db() { return *db_; }
    std::shared_ptr<db::Database> shared_db() { return db_; }
    // Writes config.json; `gateway_url` empty: the gateway stand-in's address.
    void write_config(const std::string& gateway_url = "");
    void register_pool();
    void add_bill(const std::string& bill_id, int64_t bill_state = 0);
    void add_selling_order(const std::string& order_id, const std::string& bill_id, int64_t state,
                           const std::string& zov_id = "");
    int pauses() const { return *pause_count_; }

    jox::testing::TempDir dir;
    test::ChainNodeDouble node;
    test::IndexerDouble indexer;
    test::DaemonDouble daemon;
    ChainInfoDouble chain_info;
    std::unique_ptr<test::GatewayDouble> gateway;
    std::string config_path;
    std::string key_path;
    std::string password_path;

private:
    std::unique_ptr<jox::testing::TempDatabase> server_db_;
    std::string unavailable_;
    std::shared_ptr<db::Database> db_;
    std::shared_ptr<outbound::Client> http_;
    std::shared_ptr<std::atomic<int>> pause_count_ = std::make_shared<std::atomic<int>>(0);
};

// An indexer bill record (also readable as an incentive record holder with no incentives).
SortedJson indexer_bill(const std::string& id, const std::string& unmatched, const std::string& matched, int64_t price);
SortedJson indexer_order(const std::string& id, const std::string& bill_id, int64_t state);
// One chain challenge row of the order.
SortedJson challenge_row(int64_t order_id, int64_t state, const std::string& date, const std::string& nonce,
                         const std::string& pre_root = "");

}  // namespace jox::chain::sync::testing
