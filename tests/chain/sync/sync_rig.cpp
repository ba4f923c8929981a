#include "chain/sync/sync_rig.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "chain/crypto/keys.hpp"
#include "chain/search_post.hpp"
#include "config/pool_config.hpp"
#include "db/connect.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "frame/json.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"
#include "models/setup.hpp"
#include "source_paths.hpp"

namespace jox::chain::sync::testing {

// The handler keeps a pointer to this object, so the object has to stay where it is while the
// server runs. Requests and the test's own calls meet in the fields below, which is why each
// method takes the mutex.
ChainInfoDouble::ChainInfoDouble() : server_([this](const test::HttpExchange& e) { return handle(e); }) {}

void ChainInfoDouble::set_answer(SortedJson answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

void ChainInfoDouble::fail_next(int count) {
    std::lock_guard lock(mutex_);
    // Sets the count and does not add to it: a second call replaces what is left, and 0 ends the
    // failures.
    failures_left_ = count;
}

int ChainInfoDouble::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

test::HttpReply ChainInfoDouble::handle(const test::HttpExchange& exchange) {
    std::lock_guard lock(mutex_);
    // Counted before anything is decided, so refused requests show up in requests() too.
    ++requests_;
    // Failures come before the method check, so a request of any method uses one up. After
    // fail_next(2) two requests get 503 and the third is answered normally.
    if (failures_left_ > 0) {
        --failures_left_;
        return test::HttpReply{503, "text/plain", "unavailable", {}};
    }
    if (exchange.method != "GET") return test::HttpReply{405, "text/plain", "method not allowed", {}};
    return test::HttpReply{200, "application/json", answer_.dump(), {}};
}

// The irreversible block trails the head by 330, so a head of 1000 gives 670. The weights are
// texts while the other figures are numbers, which makes the decoder cope with both.
SortedJson node_info(const std::string& chain_id, int64_t head) {
    return {{"server_version", "d1bc8d3"},
            {"chain_id", chain_id},
            {"head_block_num", head},
            {"last_irreversible_block_num", head - 330},
            {"last_irreversible_block_id", "00aa"},
            {"head_block_id", "00bb"},
            {"head_block_time", "2026-12-17T04:00:00.000"},
            {"head_block_producer", "quvproducer1"},
            {"virtual_block_cpu_limit", 200000000},
            {"virtual_block_net_limit", 1048576000},
            {"block_cpu_limit", 199900},
            {"block_net_limit", 1048576},
            {"server_version_string", "v2.0.13"},
            {"fork_db_head_block_num", head},
            {"fork_db_head_block_id", "00bb"},
            {"server_full_version_string", "v2.0.13-full"},
            {"total_cpu_weight", "5000000000000"},
            {"total_net_weight", "5000000000001"},
            {"earliest_available_block_num", 1},
            {"last_irreversible_block_time", "2026-12-17T03:58:00.000"}};
}

SyncRig::~SyncRig() = default;

SyncRig::SyncRig(db::Engine engine) {
    // The node is told the public half of the same key that account() signs with; without this it
    // would have no key to accept the pool's pushes by.
    node.set_authority(kPoolAccount, PrivateKey::from_string(kPoolWif).value().public_key());
    gateway = std::make_unique<test::GatewayDouble>(
        test::GatewayEndpoints{node.url(), indexer.url(), node.url() + "/v1/chain", node.chain_id()});
    chain_info.set_answer(node_info(node.chain_id(), 1000));

    if (engine == db::Engine::sqlite) {
        auto opened = db::open_database(db::sqlite_file_spec(dir.file("pool.db")));
        EXPECT_TRUE(opened.ok()) << opened.message();
        db_ = *opened;
    } else {
        // Comes back empty when no such server can be used, and may then leave the reason in
        // unavailable_.
        server_db_ = jox::testing::TempDatabase::create(engine, unavailable_);
        if (!server_db_) {
            // The reason is never left empty in this case. A SQLite file takes the server's place
            // so that the rest of the constructor still has a database to work on.
            if (unavailable_.empty()) unavailable_ = "test database not available";
            auto opened = db::open_database(db::sqlite_file_spec(dir.file("pool.db")));
            db_ = *opened;
        } else {
            db_ = server_db_->shared();
        }
    }
    // Whichever database was opened gets its tables here, before any helper inserts a row.
    auto migrated = db::migrate_all(*db_, models::pool_and_chain_steps());
    EXPECT_TRUE(migrated.ok()) << migrated.message();

    key_path = dir.file("keystore/pool.json");
    // The directory must exist before the copy, which does not create it. Working on a copy lets a
    // test change the key file without touching the fixture.
    std::filesystem::create_directories(dir.file("keystore"));
    std::filesystem::copy_file(std::string(JOX_SOURCE_DIR) + "/tests/chain/crypto/fixtures/small_with_mac.json",
                               key_path);
    // The two newlines at the end are there for the password reader to strip; if they stayed, the
    // key would not open.
    password_path = dir.write("keystore/password", std::string(kKeyPassword) + "\n\n");
    // Comes after the key and password paths are set and the gateway is built, since it writes all
    // three into the file.
    write_config();

    proto::ZConfig config;
    config.mutable_httpcliconfig()->set_timeout(5);
    http_ = std::make_shared<outbound::Client>(config);
}

void SyncRig::write_config(const std::string& gateway_url) {
    SortedJson config{{"chainConfig",
                       {{"gateway", gateway_url.empty() ? gateway->url() + "/gateway" : gateway_url},
                        {"keystore", key_path},
                        {"pwdFile", password_path},
                        {"chainInfo", chain_info.url()},
                        {"searchApi", indexer.url()},
                        {"host", "http://127.0.0.1"},
                        {"port", 1},
                        {"infoApi", node.url() + "/v1/chain"}}},
                      {"httpCliConfig", {{"timeout", 5}}},
                      {"dbConfig", {{"db", dir.file("second.db")}}}};
    config_path = dir.write("config.json", config.dump(2));
}

TaskDeps SyncRig::deps() {
    TaskDeps deps;
    deps.db = db_;
    deps.daemon = std::make_shared<const storage::DaemonClient>(daemon.address());
    // The path is copied, but the file is parsed again at each call, so a task sees a
    // configuration rewritten under the same name.
    deps.read_config = [path = config_path] { return config::parse_cfg_config(path); };
    // Returns at once, so retries cost a test no time. The counter is shared by pointer, so copies
    // of the dependencies all add to the one total that pauses() is checked against.
    deps.pause = [count = pause_count_](std::chrono::milliseconds) { ++*count; };
    return deps;
}

std::shared_ptr<const AccountInfo> SyncRig::account() {
    auto key = PrivateKey::from_string(kPoolWif).value();
    auto api = std::make_shared<const NodeClient>(node.url(), std::vector<PrivateKey>{key}, TransportLimits{},
                                                  system_now);
    ServerLink link{outbound_post(http_), chain::GatewayClient{indexer.url(), node.url() + "/v1/chain"}};
    return std::make_shared<const AccountInfo>(kPoolAccount, std::move(api), std::move(link), "10.1.2.3");
}

// Until these rows exist, the tasks find no pool account and do nothing. A failed assertion leaves
// only this helper and not the calling test, which goes on with the failure recorded.
void SyncRig::register_pool() {
    models::MPAsset asset;
    asset.account = kPoolAccount;
    ASSERT_TRUE(db::create(*db_, asset).ok());
    models::MPDetail detail;
    detail.chain_status = "active";
    detail.miner_pool_id = "jox-test";
    ASSERT_TRUE(db::create(*db_, detail).ok());
}

// Stores just the identity of the bill. The figures stay at their defaults, so whatever a test
// finds in them later was written by a task. A bill_state of 1 marks a withdrawn bill.
void SyncRig::add_bill(const std::string& bill_id, int64_t bill_state) {
    models::BillEntity bill;
    bill.bill_id = bill_id;
    bill.bill_state = bill_state;
    bill.owner = kPoolAccount;
    ASSERT_TRUE(db::create(*db_, bill).ok());
}

// An empty zov_id marks an order whose daemon id is still to be asked for; pass one to skip that
// step.
void SyncRig::add_selling_order(const std::string& order_id, const std::string& bill_id, int64_t state,
                                const std::string& zov_id) {
    models::FindSellingOrder order;
    order.order_id = order_id;
    order.bill_id = bill_id;
    order.state = state;
    order.zov_id = zov_id;
    ASSERT_TRUE(db::create(*db_, order).ok());
}

// The values are chosen to need converting: the creation time carries a +08:00 offset, the deposit
// ratio is a text, the price is in ten-thousandths and the benchmark is nested under the maker.
SortedJson indexer_bill(const std::string& id, const std::string& unmatched, const std::string& matched,
                        int64_t price) {
    return {{"owner", kPoolAccount},
            {"state", "active"},
            {"created_time", "2024-01-01T08:00:00+08:00"},
            {"unmatched_amount", unmatched},
            {"matched_amount", matched},
            {"id", id},
            {"price", price},
            {"expire_on", "2024-02-01T00:00:00Z"},
            {"deposit_ratio", "2.5"},
            {"maker", {{"benchmark_stake_rate", 400}}}};
}

// User, bill and miner are nested objects with an id each, which the order task flattens into
// plain columns such as user_id and miner_id.
SortedJson indexer_order(const std::string& id, const std::string& bill_id, int64_t state) {
    return {{"id", id},
            {"epoch", 3},
            {"user_pledge_amount", "1.0000 QUV"},
            {"price_amount", "0.0120 QUV"},
            {"state", state},
            {"deliver_start_date", "2024-01-02T00:00:00Z"},
            {"user", {{"id", "buyer1"}}},
            {"bill", {{"id", bill_id}}},
            {"miner", {{"id", kPoolAccount}}},
            {"createdAt", "2024-01-01T00:00:00.123Z"}};
}

// The caller picks what the challenge tests vary. The nonce packs up to four parts separated by
// "#", as split_nonce reads them, and the date is written without a zone.
SortedJson challenge_row(int64_t order_id, int64_t state, const std::string& date, const std::string& nonce,
                         const std::string& pre_root) {
    return {{"order_id", order_id},
            {"pre_merkle_root", pre_root},
            {"pre_data_block_count", 4},
            {"merkle_root", "aa11"},
            {"data_block_count", 8},
            {"merkle_submitter", kPoolAccount},
            {"data_id", 5},
            {"hash_data", "feed"},
            {"challenge_times", 1},
            {"nonce", nonce},
            {"state", state},
            {"user_lock", {{"quantity", "1.0000 QUV"}, {"contract", "quv.token"}}},
            {"miner_pay", {{"quantity", "0.1000 QUV"}, {"contract", "quv.token"}}},
            {"challenge_date", date},
            {"challenger", "quvchecker"}};
}

}  // namespace jox::chain::sync::testing
