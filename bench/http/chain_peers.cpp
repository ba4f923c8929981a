// The outside services of a registered pool, for the listener benchmark: the chain node (which knows the
// pool's key and every buyer's account), the gateway, the history indexer and the chain-info address, all
// on loopback. Before it reports ready it seeds the service's root: config.json naming these services,
// the pool's key file and password file, and the SQLite database with the pool account and ORDERS
// selling orders, order i bought by the account "buyer" + i in chain letters.
//   bench_chain_peers ROOT ORDERS     prints "ready <order id> <buyer> <owner key>", serves until stdin closes
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "chain/crypto/keys.hpp"
#include "db/connect.hpp"
#include "db/migrate.hpp"
#include "db/query.hpp"
#include "doubles/chain_node/chain_node_double.hpp"
#include "doubles/gateway/gateway_double.hpp"
#include "doubles/http_double/http_double.hpp"
#include "doubles/indexer/indexer_double.hpp"
#include "frame/json.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"
#include "models/setup.hpp"
#include "source_paths.hpp"

namespace {

using namespace jox;
namespace fs = std::filesystem;

constexpr const char* kPoolAccount = "poolaccount1";
// The development key of the key-file fixture below, and that file's password.
constexpr const char* kPoolWif = "5KQwrPbwdL6PhXujxW37FSSQZ1JiwsST4cqQzDeyXtP79zkvFD3";
constexpr const char* kKeyFixture = "/tests/chain/crypto/fixtures/small_with_mac.json";
constexpr const char* kKeyPassword = "correct horse battery";

// Chain account names use a-z and 1-5: the order number in base 5 with the digits 1-5.
std::string buyer_name(int order) {
    std::string digits;
    for (int n = order; n > 0; n /= 5) digits.insert(digits.begin(), static_cast<char>('1' + n % 5));
    return "buyer" + digits;
}

SortedJson account_answer(const std::string& name, const std::string& owner_key) {
    auto permission = [](const char* perm, const char* parent, const std::string& key) {
        return SortedJson{{"perm_name", perm},
                          {"parent", parent},
                          {"required_auth",
                           {{"threshold", 1},
                            {"keys", {{{"key", key}, {"weight", 1}}}},
                            {"accounts", SortedJson::array()},
                            {"waits", SortedJson::array()}}}};
    };
    return {{"account_name", name},
            {"head_block_num", 1000},
            {"head_block_time", "2026-12-17T04:00:00.000"},
            {"privileged", false},
            {"last_code_update", "1970-01-01T00:00:00.000"},
            {"created", "2026-01-01T00:00:00.000"},
            {"ram_quota", 9000},
            {"permissions", {permission("active", "owner", owner_key), permission("owner", "", owner_key)}}};
}

SortedJson node_info(const std::string& chain_id) {
    return {{"server_version", "bench"},
            {"chain_id", chain_id},
            {"head_block_num", 1000},
            {"last_irreversible_block_num", 670},
            {"last_irreversible_block_id", "00aa"},
            {"head_block_id", "00bb"},
            {"head_block_time", "2026-12-17T04:00:00.000"},
            {"head_block_producer", "quvproducer1"}};
}

bool seed_database(const std::string& path, int orders) {
    fs::create_directories(fs::path(path).parent_path());
    auto opened = db::open_database(db::sqlite_file_spec(path));
    if (!opened) return std::fprintf(stderr, "open %s: %s\n", path.c_str(), opened.message().c_str()), false;
    auto& database = **opened;
    if (auto migrated = db::migrate_all(database, models::pool_and_chain_steps()); !migrated)
        return std::fprintf(stderr, "migrate: %s\n", migrated.message().c_str()), false;
    models::MPAsset asset;
    asset.account = kPoolAccount;
    models::MPDetail detail;
    detail.chain_status = "active";
    detail.miner_pool_id = "jox-bench";
    std::vector<models::FindSellingOrder> rows(orders);
    for (int i = 0; i < orders; ++i) {
        rows[i].order_id = std::to_string(i + 1);
        rows[i].bill_id = "1";
        rows[i].state = 1;
        rows[i].user_id = buyer_name(i + 1);
    }
    for (auto status : {db::create(database, asset), db::create(database, detail), db::create_many(database, rows)})
        if (!status) return std::fprintf(stderr, "seed: %s\n", status.message().c_str()), false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_chain_peers ROOT ORDERS\n");
        return 2;
    }
    const fs::path root = argv[1];
    const int orders = std::max(1, std::stoi(argv[2]));

    auto pool_key = chain::PrivateKey::from_string(kPoolWif).value();
    test::ChainNodeDouble node;
    node.set_authority(kPoolAccount, pool_key.public_key());
    test::IndexerDouble indexer;
    test::HttpDouble chain_info([chain_id = node.chain_id()](const test::HttpExchange&) {
        return test::HttpReply{200, "application/json", node_info(chain_id).dump(), {}};
    });
    test::GatewayDouble gateway({node.url(), indexer.url(), node.url() + "/v1/chain", node.chain_id()});

    const std::string owner_key = pool_key.public_key().to_string();  // any valid key serves as the buyers'
    for (int i = 1; i <= orders; ++i) node.set_account(buyer_name(i), account_answer(buyer_name(i), owner_key));
    if (!seed_database((root / "database/bench.db").string(), orders)) return 1;

    fs::create_directories(root / "keystore");
    fs::copy_file(std::string(JOX_SOURCE_DIR) + kKeyFixture, root / "keystore/pool.json",
                  fs::copy_options::overwrite_existing);
    std::ofstream(root / "keystore/password") << kKeyPassword << "\n";
    jox::SortedJson config{
        {"chainConfig",
         {{"gateway", gateway.url() + "/gateway"},
          {"keystore", (root / "keystore/pool.json").string()},
          {"pwdFile", (root / "keystore/password").string()},
          {"chainInfo", chain_info.base_url() + "/v1/chain/get_info"},
          {"searchApi", indexer.url()},
          {"host", "http://127.0.0.1"},
          {"port", 1},
          {"infoApi", node.url() + "/v1/chain"}}},
        {"httpCliConfig", {{"timeout", 5}}},
        {"dbConfig", {{"config", (root / "app/config").string()}, {"db", (root / "second.db").string()}}}};
    std::ofstream(root / "app/config/config.json") << config.dump(2);

    std::printf("ready 1 %s %s\n", buyer_name(1).c_str(), owner_key.c_str());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {}
    return 0;
}
