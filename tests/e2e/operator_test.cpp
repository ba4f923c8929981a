// The operator's whole path through the real process, driven only from outside: the administrator
// registers and logs in, registers the pool's chain account, uploads its key file and sets the publish
// address; three miners register; a bill is pushed to the chain node; a buyer's order shows up on the
// history indexer; a storage client asks for the order's miners over gRPC; the next minutes write the
// ratios, claim the order, copy its income and pay the miners; the profit routes, the miner list and
// the dashboard show those figures; a challenge on the chain is answered with the daemon's hash.
// Runs on SQLite and on a fresh PostgreSQL database, with the schedule sped up.
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <date/date.h>
#include <fmt/format.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "api/support/route_rig.hpp"
#include "app/service_process.hpp"
#include "chain/crypto/keys.hpp"
#include "chain/crypto/transaction.hpp"
#include "db/engine_fixture.hpp"
#include "doubles/chain_node/chain_node_double.hpp"
#include "doubles/daemon/daemon_double.hpp"
#include "doubles/gateway/gateway_double.hpp"
#include "doubles/indexer/indexer_double.hpp"
#include "doubles/objstore/objstore_double.hpp"
#include "e2e/process_watch.hpp"
#include "frame/base64.hpp"
#include "frame/decimal.hpp"
#include "frame/hex.hpp"
#include "frame/json.hpp"
#include "source_paths.hpp"
#include "storage.grpc.pb.h"

namespace jox {
// Decimal figures in failure messages as their text.
inline void PrintTo(const Decimal& value, std::ostream* out) { *out << value.to_string(); }
}  // namespace jox

namespace jox::testing {
namespace {

using test::ServiceRoot;

constexpr const char* kPoolAccount = "poolaccount1";  // the account inside the key fixture
constexpr const char* kPoolWif = "5KQwrPbwdL6PhXujxW37FSSQZ1JiwsST4cqQzDeyXtP79zkvFD3";
constexpr const char* kKeyFixture = "/tests/chain/crypto/fixtures/small_with_mac.json";
// Goes to the pool as `auth_key` when the chain account is registered, and set_up_pool expects it
// back in the password file followed by a newline.
constexpr const char* kKeyPassword = "correct horse battery";
// The daemon double reports this peer id. It, and not the address in kPublicP2p, is expected in
// the publish-address answer and in the bill's memo.
constexpr const char* kDaemonPeer = "12D3KooWDaemonPeerOfThePool";
constexpr const char* kPublicRpc = "203.0.113.7";
// Sent as the pool's p2p address. The dashboard is expected to show it unchanged, while
// get_publish_address shows the daemon's peer id in its place.
constexpr const char* kPublicP2p = "/ip4/203.0.113.7/tcp/4001";
// 64 bits wide because the byte counts pass the 32-bit range: a quota of 100 GiB is 107374182400
// bytes.
constexpr int64_t kGib = int64_t{1} << 30;
// Written to config.json and also used for the expected payouts, so the two cannot drift apart.
// 0.5 is exact in binary; a rate such as 0.1f would widen to 0.100000001... as a double and bring
// that tail into the expected decimals.
constexpr float kProceedRate = 0.5f;
// Kept as text because the indexer rows and the HTTP routes carry it that way. The chain and gRPC
// checks turn it into a number with std::stoll, so it must stay all digits.
constexpr const char* kOrderId = "7001";
constexpr int64_t kNeed = 80;  // GiB the buyer's order locks
constexpr int64_t kBillAsset = 100;
// One minute of the schedule in one second.
const std::vector<std::string> kMinutePerSecond{"JOX_TEST_CLOCK_SPEED=60"};

// A text that doesn't parse marks the test as failed and gives zero, so the caller goes on. An
// ASSERT can't be used here, since it needs a function that returns void.
Decimal decimal(const std::string& text) {
    auto value = Decimal::parse(text);
    EXPECT_TRUE(value.ok()) << text;
    return value ? *value : Decimal();
}

// Takes a figure sent either as a JSON string or as a JSON number. A string is unwrapped first
// because dump() would keep its quotes; a number goes through its JSON text, which avoids a detour
// over double.
Decimal decimal_of(const SortedJson& value) {
    return decimal(value.is_string() ? value.get<std::string>() : value.dump());
}

// For answers that carry a figure as a JSON number: those are compared with EXPECT_DOUBLE_EQ,
// which needs the exact decimal as a double.
double to_double(const Decimal& value) { return std::stod(value.to_string()); }

// Floors to whole seconds first, because %T prints fractional digits for a finer clock and the
// text would no longer have the form 2026-12-17T04:00:00Z.
std::string utc_text(std::chrono::system_clock::time_point at) {
    return date::format("%FT%TZ", std::chrono::floor<std::chrono::seconds>(at));
}

// The chain's answer for an account whose owner and active authority is `key`.
SortedJson chain_account(const std::string& name, const std::string& key) {
    // Builds one permission held by a single key: the threshold of 1 is met by that key's weight
    // of 1. `parent` is empty for "owner", the root, and "owner" for "active".
    auto permission = [&](const char* perm, const char* parent) {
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
            {"permissions", {permission("active", "owner"), permission("owner", "")}}};
}

// A miner as the operator registers it: object storage (a bucket on the storage double) or peer to peer.
struct MinerPlan {
    std::string account;
    // Also the name under which the expected figures and the ids from the miner list are kept, so
    // it must be unique among the miners. A peer-to-peer miner needs one too, although the storage
    // double has no such bucket.
    std::string bucket;
    int64_t space = 0;  // GiB
    // Multiplies the free space when miners are ranked for an order. It changes who is served
    // first, not how much a miner can give.
    int64_t weight = 1;
    bool peer_to_peer = false;
};

// The order's space shared over the miners: the most weighted free space first, each miner giving
// what it has until the need is met.
std::map<std::string, int64_t> expected_shares(std::vector<MinerPlan> miners, int64_t need) {
    // Sorts the copy that was passed by value, so the caller's order is untouched. The stable sort
    // keeps miners of equal weighted space in the order they were registered.
    std::stable_sort(miners.begin(), miners.end(),
                     [](const auto& a, const auto& b) { return a.weight * a.space > b.weight * b.space; });
    std::map<std::string, int64_t> shares;
    int64_t provided = 0;
    for (const auto& miner : miners) {
        // A miner reached after the need is met gets no entry at all, not an entry of zero, so the
        // size of the map is the number of miners that serve the order.
        if (provided >= need) break;
        // For a need of 80: bucket-a gives 40 (40 still needed), bucket-p gives 25 (15 still
        // needed), and bucket-b gives min(30, 15) = 15. If the miners had less space than the
        // need, the shares would add up to less than `need`.
        const int64_t share = std::min(miner.space, need - provided);
        shares[miner.bucket] = share;
        provided += share;
    }
    return shares;
}

// A miner's contribution ratio: its share of the order, to 4 decimal places.
Decimal ratio_of(int64_t share, int64_t total) {
    // Rounds through text so that the ratio has exactly four decimals: 25 of 80 GiB gives
    // "0.3125". The casts prevent integer division, which would give 0 for each partial share;
    // `total` must not be zero.
    return decimal(fmt::format("{:.4f}", static_cast<double>(share) / static_cast<double>(total)));
}

// An order row in the indexer's form. The locked space is sent as text in GiB, and `created`
// serves as both the start of delivery and the creation time. The dashboard check later expects
// this order under OrderStateDeliver and among the week's orders.
SortedJson indexer_order(const std::string& order_id, const std::string& bill_id, int64_t need,
                         std::chrono::system_clock::time_point created) {
    return {{"id", order_id},
            {"epoch", 3},
            {"user_pledge_amount", "1.0000 QUV"},
            {"price_amount", "0.0120 QUV"},
            {"miner_lock_pst_amount", std::to_string(need)},
            {"state", 1},
            {"deliver_start_date", utc_text(created)},
            {"user", {{"id", "buyer1"}}},
            {"bill", {{"id", bill_id}}},
            {"miner", {{"id", kPoolAccount}}},
            {"createdAt", utc_text(created)}};
}

// One asset record of an order. `amount` is decimal text; `rec_type` decides how expected_figures
// counts it: "4" is income, "5" is dividend, and other types are left out. `id` differs per
// record, so that a record copied twice would show in the totals.
SortedJson order_asset(const std::string& order_id, const std::string& id, const std::string& amount,
                       const std::string& rec_type) {
    return {{"order_id", order_id},
            {"id", id},
            {"change_amount", amount},
            {"rec_type", rec_type},
            {"acc_type", 2},
            {"change_symbol", "QUV"},
            {"create_time", "2026-12-16T08:00:00Z"},
            {"createdAt", "2026-12-16T08:00:00Z"},
            {"updatedAt", "2026-12-16T08:00:00Z"}};
}

// A row of the chain's challenge table. `nonce` packs several values separated by '#'; from
// "n1#cidA#7#2" the daemon must be asked for nonce n1, cid cidA and index 7, as
// challenge_is_answered checks.
SortedJson challenge_row(int64_t order_id, const std::string& nonce) {
    return {{"order_id", order_id},
            {"pre_merkle_root", std::string(64, '0')},
            {"pre_data_block_count", 4},
            {"merkle_root", "aa11"},
            {"data_block_count", 8},
            {"merkle_submitter", kPoolAccount},
            {"data_id", 5},
            {"hash_data", "feed"},
            {"challenge_times", 1},
            {"nonce", nonce},
            {"state", 3},  // waiting for the pool's answer
            {"user_lock", {{"quantity", "1.0000 QUV"}, {"contract", "quv.token"}}},
            {"miner_pay", {{"quantity", "0.1000 QUV"}, {"contract", "quv.token"}}},
            {"challenge_date", "2026-12-17T05:00:00"},
            {"challenger", "quvchecker"}};
}

// What the pool must show, worked out from what the operator and the doubles were given.
struct Figures {
    // Holds only miners that got part of the order, so its size is also the expected number of
    // payouts and of miners in the gRPC reply.
    std::map<std::string, int64_t> shares;  // GiB of the order per miner (by bucket)
    // By bucket as well. `payout` is what the order alone brings a miner; `earned` adds the
    // registration award, and is what the sum per user and the miner list must show.
    std::map<std::string, Decimal> ratio, payout, earned;
    Decimal income;        // the order's income and dividend records
    Decimal order_income;  // its income records alone
    // The sum over the miners of what this order pays them. minutes_pay_the_miners waits for this
    // figure.
    Decimal order_payouts;
};

// Each miner earns its ratio of the order's income at the pool's proceed rate; a peer-to-peer miner
// also has its registration award of 50.
Figures expected_figures(const std::vector<MinerPlan>& miners, const std::vector<SortedJson>& records, int64_t need) {
    Figures f;
    for (const auto& r : records) {
        // With the records of the fixture, 6 and 4 count towards `income` (10), only the 6 towards
        // `order_income`, and the 7 of type "6" towards neither.
        if (r["rec_type"] == "4" || r["rec_type"] == "5") f.income += decimal_of(r["change_amount"]);
        if (r["rec_type"] == "4") f.order_income += decimal_of(r["change_amount"]);
    }
    f.shares = expected_shares(miners, need);
    // The rate becomes a Decimal once, so the products below are worked out in decimals and can be
    // compared for equality with the figures in the answers.
    const Decimal factor = *Decimal::from_double(static_cast<double>(kProceedRate));
    for (const auto& [bucket, share] : f.shares) {
        f.ratio[bucket] = ratio_of(share, need);
        // With an income of 10 and a rate of 0.5: bucket-a 10 * 0.5 * 0.5 = 2.5, bucket-p 10 *
        // 0.3125 * 0.5 = 1.5625, bucket-b 10 * 0.1875 * 0.5 = 0.9375, which makes 5 in total.
        f.payout[bucket] = f.income * f.ratio[bucket] * factor;
        f.order_payouts += f.payout[bucket];
    }
    // Goes over the miners and not the shares, so a miner without a part of the order still gets
    // an entry; operator[] then supplies a zero payout. The peer-to-peer miner comes to 1.5625 +
    // 50 = 51.5625.
    for (const auto& miner : miners)
        f.earned[miner.bucket] = f.payout[miner.bucket] + (miner.peer_to_peer ? Decimal(50) : Decimal());
    return f;
}

// Runs the service process against the doubles on the database engine given as parameter. Each
// stage of the path is a method, and later ones depend on what earlier ones left behind:
// log_in_as_operator sets `bearer_`, register_miners fills `miner_id_`, and create_bill sets
// `bill_id_`. The expected figures are fixed before the service starts, so nothing the service
// answers can influence them.
class OperatorPath : public ::testing::TestWithParam<db::Engine> {
protected:
    void SetUp() override {
        std::string datasource = ServiceRoot::kSqlite;
        if (GetParam() != db::Engine::sqlite) {
            std::string why_not;
            // A database of its own for each test, so that totals start from nothing. Where none
            // can be created the test is skipped with the reason; SQLite needs no such step.
            server_db_ = TempDatabase::create(GetParam(), why_not);
            if (!server_db_) GTEST_SKIP() << why_not;
            datasource = datasource_yaml(server_db_->source());
        }
        ASSERT_TRUE(storage_.running());
        // Buckets for the two object-storage miners, with quotas above the 40 and 30 GiB that they
        // register. bucket-p is missing on purpose of the plan: its miner is peer to peer and
        // registers no storage address.
        storage_.configure({{"buckets",
                             {{"bucket-a", {{"quota", 100 * kGib}, {"size", 0}}},
                              {"bucket-b", {{"quota", 100 * kGib}, {"size", 0}}}}}});
        pool_key_ = chain::PrivateKey::from_string(kPoolWif).value().public_key();
        // The chain must know the pool's account and the miners' accounts before any of them is
        // registered through the routes.
        node_.set_authority(kPoolAccount, pool_key_);
        for (const auto& miner : miners_)
            node_.set_account(miner.account, chain_account(miner.account, pool_key_.to_string()));
        // Created here and not as a plain member because it is given the addresses and the chain
        // id of the other doubles.
        gateway_ = std::make_unique<test::GatewayDouble>(
            test::GatewayEndpoints{node_.url(), indexer_.url(), node_.url() + "/v1/chain", node_.chain_id()});
        proto::HostIDReply host;
        host.set_peerid(kDaemonPeer);
        daemon_.set_reply("GetHostID", host);

        // Both configuration files must exist before start(), and write_config needs the gateway
        // double for its address.
        write_config();
        service_.write("app/config/application.local.yml",
                       fmt::format("port: {}\nsalt: s\ntokenSecret: \"{}\"\norderAssetApi: \"{}\"\n"
                                   "daemonAddress: \"{}\"\nmemoHost: \"{}\"\n{}",
                                   port_, "0123456789abcdef0123456789abcdef-operator", indexer_.url(),
                                   daemon_.address(), kPublicRpc, datasource));
        service_.start(kMinutePerSecond);
        // The start is complete once the port answers a ping; without this wait the first request
        // could arrive before the service listens. The process output goes into the failure
        // message.
        ASSERT_FALSE(test::wait_for_ping(port_, "--http1.1").empty()) << service_.output();
        origin_ = "http://127.0.0.1:" + std::to_string(port_);
    }

    // Also runs after SetUp was skipped or failed, so stop() can be called on a service that was
    // never started.
    void TearDown() override { service_.stop(); }

    std::string key_dir() const { return (service_.root() / "app/env").string(); }

    void write_config() {
        const auto root = service_.root();
        SortedJson config{
            {"chainConfig",
             {{"gateway", gateway_->url() + "/gateway"},
              {"keystore", key_dir() + "/pool-key.json"},
              {"pwdFile", key_dir() + "/passwd"},
              {"searchApi", indexer_.url()},
              {"infoApi", node_.url() + "/v1/chain"},
              {"proceedRate", kProceedRate}}},
            {"httpCliConfig", {{"timeout", 5}}},
            {"dbConfig", {{"config", (root / "app/config").string()}, {"db", (root / "second.db").string()}}},
            {"minerPool", {{"rpc", "pool.invalid"}, {"p2p", "configured-peer"}}}};
        service_.write("app/config/config.json", config.dump(2));
    }

    // `login` adds the bearer header, which is empty until log_in_as_operator has run. The status
    // is left to the caller to check.
    HttpAnswer call(const std::string& method, const std::string& path, const std::string& body = "",
                    bool login = false, const std::string& content_type = "application/json") {
        CallOptions options;
        options.content_type = content_type;
        if (login) options.authorization = bearer_;
        return http_call(method, origin_ + path, body, options);
    }
    HttpAnswer post(const std::string& path, const SortedJson& body, bool login = true) {
        return call("POST", path, body.dump(), login);
    }
    // Returns the `result` part of a GET answer. A status other than 200 is recorded as a failure
    // but does not stop the caller. Inside eventually() this means that one bad answer fails the
    // test even if a later attempt gets the awaited value.
    SortedJson result_of(const std::string& path, bool login = false) {
        auto answer = call("GET", path, "", login);
        EXPECT_EQ(answer.status, 200) << path << ": " << answer.body;
        return answer.result();
    }
    // Builds the multipart body by hand. The empty line ends the part's headers, and the line
    // break before the closing boundary belongs to the boundary, so the file arrives as exactly
    // `content`. The boundary text must not occur in the content, or the part would end early.
    HttpAnswer upload_key(const std::string& filename, const std::string& content) {
        const std::string boundary = "operator-key-upload-5a1c";
        const std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                                 filename + "\"\r\nContent-Type: application/json\r\n\r\n" + content + "\r\n--" +
                                 boundary + "--\r\n";
        return call("POST", "/api/v1/minerPool/upload_quv_key_auth", body, true,
                    "multipart/form-data; boundary=" + boundary);
    }

    // Works on a copy of what the chain node double received and keeps its order, so element 0 is
    // the first action of that name.
    std::vector<test::ReceivedAction> pushed(const std::string& name) {
        auto actions = node_.pushed();
        std::erase_if(actions, [&](const auto& a) { return a.name != name; });
        return actions;
    }

    // The signature of the pushed transaction `transaction_id` recovers to the pool's key.
    void expect_signed_by_pool(const std::string& transaction_id) {
        bool found = false;
        // Looks through the raw request bodies, because the packed bytes and the signature are
        // needed, not just the decoded action.
        for (const auto& body : node_.bodies("push_transaction")) {
            auto packed = from_hex(body.value("packed_trx", ""));
            ASSERT_TRUE(packed.ok());
            // The id is computed again from the packed bytes, which ties the signature to the very
            // transaction that carried the action.
            if (chain::transaction_id(*packed) != transaction_id) continue;
            found = true;
            // The digest covers the chain id too, so a transaction signed for another chain would
            // recover to a different key and fail below.
            auto digest = chain::signing_digest(node_.chain_id(), *packed);
            ASSERT_TRUE(digest.ok());
            ASSERT_EQ(body["signatures"].size(), 1u);
            auto signature = chain::Signature::from_string(body["signatures"][0].get<std::string>());
            ASSERT_TRUE(signature.ok());
            auto signer = signature->recover(*digest);
            ASSERT_TRUE(signer.ok());
            EXPECT_EQ(signer->to_string(), pool_key_.to_string());
        }
        // Without this check a transaction id that matches no pushed body would pass, since the
        // loop would have compared nothing.
        EXPECT_TRUE(found) << transaction_id;
    }

    // What holds for each action the pool sends to the chain: it acts as its own account with the
    // active permission, and the signature is from its key.
    void expect_pool_action(const test::ReceivedAction& action) {
        EXPECT_EQ(action.actor, kPoolAccount);
        EXPECT_EQ(action.permission, "active");
        expect_signed_by_pool(action.transaction_id);
    }

    // The administrator registers and logs in.
    void log_in_as_operator() {
        const SortedJson user{
            {"username", "operator"}, {"password", "pool-secret-1"}, {"confirmPassword", "pool-secret-1"}};
        ASSERT_EQ(post("/api/v1/account/register", user, false).status, 200);
        auto login = post("/api/v1/account/login", {{"username", "operator"}, {"password", "pool-secret-1"}}, false);
        ASSERT_EQ(login.status, 200) << login.body;
        // From here on, calls made with `login` carry this token. Registration and login
        // themselves are sent without one.
        bearer_ = "Bearer " + login.result()["token"].get<std::string>();
    }

    // The pool's chain account, its key file and its publish address.
    void set_up_pool() {
        expect_envelope(
            post("/api/v1/minerPool/register_quv_account", {{"quv_account", kPoolAccount}, {"auth_key", kKeyPassword}}),
            200, "Response success", "created successfully");
        // Checked before the key file is uploaded, because that upload also initialises the chain
        // side, and the password file is in place by then.
        EXPECT_EQ(test::read_file(key_dir() + "/passwd"), std::string(kKeyPassword) + "\n");
        const std::string key_file = test::read_file(std::string(JOX_SOURCE_DIR) + kKeyFixture);
        expect_envelope(upload_key("pool-key.json", key_file), 200, "Response success",
                        "upload and init chain successfully");
        // The key file must be stored byte for byte as uploaded, under the path that config.json
        // names as the keystore.
        EXPECT_EQ(test::read_file(key_dir() + "/pool-key.json"), key_file);
        expect_envelope(post("/api/v1/minerPool/upload_publish_address", {{"rpc", kPublicRpc}, {"p2p", kPublicP2p}}),
                        200, "Response success", "upload publish address successfully");
        // The p2p part is the peer id that the daemon reports, not the address posted just above.
        EXPECT_EQ(result_of("/api/v1/minerPool/get_publish_address"),
                  (SortedJson{{"p2p", kDaemonPeer}, {"rpc", kPublicRpc}}));
    }

    // Two object-storage miners and one peer-to-peer miner; their ids as the miner list shows them.
    void register_miners() {
        // Both routes are called without the login and take the space as text but the weight as a
        // number. The two kinds differ in what identifies the miner: a peer id and rpc address, or
        // a storage address with its access keys.
        for (const auto& miner : miners_) {
            if (miner.peer_to_peer) {
                expect_envelope(post("/api/v1/minerManage/pellam_miner_register",
                                     {{"peer_id", "peer-" + miner.account},
                                      {"pellam_id", "pellam-1"},
                                      {"quv_account", miner.account},
                                      {"space", std::to_string(miner.space)},
                                      {"weight", miner.weight},
                                      {"ipaddress", "10.0.0.5"},
                                      {"rpc", "10.0.0.5:5001"},
                                      {"bucket", miner.bucket}},
                                     false),
                                200, "Response success", "Pellam Miner activated successfully");
            } else {
                expect_envelope(post("/api/v1/minerManage/miner_register",
                                     {{"address", storage_.base_url()},
                                      {"access_key", test::ObjstoreDouble::kAccessKey},
                                      {"secret_key", test::ObjstoreDouble::kSecretKey},
                                      {"bucket", miner.bucket},
                                      {"space", std::to_string(miner.space)},
                                      {"weight", miner.weight},
                                      {"quv_account", miner.account}},
                                     false),
                                200, "Response success", "Miner activated successfully");
            }
        }
        const SortedJson listed = result_of("/api/v1/minerManage/miner", true);
        ASSERT_EQ(listed["total"], miners_.size()) << listed.dump();
        // The profit routes and the dashboard name miners by id, while the expected figures go by
        // bucket; this map connects them.
        for (const auto& row : listed["data"]) miner_id_[row["bucket"].get<std::string>()] = row["id"].get<int64_t>();
        // Fewer entries than miners would mean that two rows share a bucket, which the total alone
        // does not show.
        ASSERT_EQ(miner_id_.size(), miners_.size());
    }

    // A bill: pushed to the chain node, signed with the pool's key, its memo naming the publish address.
    void create_bill() {
        auto bill = post(
            "/api/v1/minerProvider/bill",
            {{"asset", std::to_string(kBillAsset)}, {"price", 0.5}, {"expire_on", 4}, {"deposit_ratio", 0.2}});
        ASSERT_EQ(bill.status, 200) << bill.body;
        // Kept for the buyer's order, which must name this bill, and for the later checks of the
        // gRPC reply, the miner list and the dashboard.
        bill_id_ = bill.result()["bill_id"];
        const auto bills = pushed("bill");
        ASSERT_EQ(bills.size(), 1u);
        // The id given to the operator must be that of the transaction the chain node received.
        EXPECT_EQ(bill.result()["trx_id"], bills[0].transaction_id);
        EXPECT_EQ(bills[0].args["owner"], kPoolAccount);
        // The memo joins the public rpc host, port 6007, a '$' and the daemon's peer id.
        EXPECT_EQ(bills[0].args["memo"], std::string(kPublicRpc) + ":6007$" + kDaemonPeer);
        expect_pool_action(bills[0]);
    }

    // A buyer's order on the bill appears on the indexer with its income records; the pool mirrors it.
    void buyer_orders() {
        // Created an hour ago, so that the order already lies in the past when the service first
        // reads it but still counts for the current week on the dashboard.
        indexer_.set_field(
            "find_order", SortedJson::array({indexer_order(kOrderId, bill_id_, kNeed,
                                                           std::chrono::system_clock::now() - std::chrono::hours(1))}));
        indexer_.set_order_assets(records_);
        // The pool mirrors the order on its own schedule, so the test polls until the dashboard
        // counts it. Asking for the order's miners relies on that copy being there.
        ASSERT_TRUE(eventually([&] { return result_of("/api/v1/minerPool/miner_pool_info")["order_count"] == 1; }))
            << service_.output();
    }

    // The storage client asks for the order's miners: the space is shared over them.
    void storage_client_asks_for_miners() {
        // The gRPC client uses the same port as the HTTP routes, so this also checks that the
        // process serves both on it.
        auto stub = proto::Storage::NewStub(
            ::grpc::CreateChannel("127.0.0.1:" + std::to_string(port_), ::grpc::InsecureChannelCredentials()));
        proto::GetOrderMinerRequest request;
        request.set_order_id(std::stoll(kOrderId));
        proto::GetOrderMinerResp reply;
        ::grpc::ClientContext context;
        // Makes a call that gets no answer fail after ten seconds instead of blocking the test.
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
        ASSERT_TRUE(stub->GetOrderMiner(&context, request, &reply).ok());
        EXPECT_EQ(reply.bill_id(), bill_id_);
        ASSERT_EQ(reply.order_miner_size(), static_cast<int>(figures_.shares.size())) << reply.DebugString();
        for (const auto& given : reply.order_miner()) {
            const MinerPlan* plan = plan_of(given.bucket());
            ASSERT_NE(plan, nullptr) << given.bucket();
            SCOPED_TRACE(given.bucket());
            // The reply gives bytes where the plan counts GiB: the 15 GiB of bucket-b must arrive
            // as 16106127360.
            EXPECT_EQ(given.space(), figures_.shares.at(given.bucket()) * kGib);
            EXPECT_EQ(given.status(), "active");
            EXPECT_EQ(given.weight(), plan->weight);
            // A peer-to-peer miner is handed out with an empty miner type and port 0, not the port
            // of its registered rpc address. The storage miners come with the address and keys the
            // client needs to reach their bucket.
            if (plan->peer_to_peer) {
                EXPECT_EQ(given.ipaddress(), "http://10.0.0.5:0");
                EXPECT_EQ(given.miner_type(), "");
            } else {
                EXPECT_EQ(given.ipaddress(), storage_.base_url());
                EXPECT_EQ(given.access_key(), test::ObjstoreDouble::kAccessKey);
                EXPECT_EQ(given.secret_key(), test::ObjstoreDouble::kSecretKey);
                EXPECT_EQ(given.miner_type(), "s3");
                // rfind with position 0 can match only at the start, so this tests that the token
                // begins with "miner".
                EXPECT_EQ(given.token().rfind("miner", 0), 0u);
            }
        }
    }

    // The next minutes write the ratios, claim the order on the chain, copy its records and pay the miners.
    void minutes_pay_the_miners() {
        // Waits for the exact total of 5, which needs the ratios, the copied income records and
        // the payouts of the three miners. Once it is reached, the checks that follow can read
        // without polling. A total that overshoots, for instance through a double payout, would
        // not match and the wait would fail.
        ASSERT_TRUE(eventually([&] {
            return decimal_of(result_of("/api/v1/profit/payout/sum?orderId=" + std::string(kOrderId))) ==
                   figures_.order_payouts;
        })) << service_.output();
        const auto claims = pushed("claimorder");
        // Allows more than one claim, as the schedule keeps running; the first one is examined.
        ASSERT_FALSE(claims.empty());
        EXPECT_EQ(claims[0].args["order_id"], std::stoll(kOrderId));
        expect_pool_action(claims[0]);
    }

    // Compares the profit routes with the figures worked out beforehand: income 10, of which 6 is
    // order income, then each payout with its ratio, and last the total per miner.
    void expect_profit_routes() {
        const std::string by_order = "?orderId=" + std::string(kOrderId);
        EXPECT_EQ(decimal_of(result_of("/api/v1/profit/income/sum" + by_order)), figures_.income);
        EXPECT_EQ(decimal_of(result_of("/api/v1/profit/income/sum" + by_order + "&type=OrderIncome")),
                  figures_.order_income);
        // Two of the three records: the one of type "6" must not be listed.
        EXPECT_EQ(result_of("/api/v1/profit/income" + by_order)["total"], 2);  // each record once
        const SortedJson payouts = result_of("/api/v1/profit/payout" + by_order);
        ASSERT_EQ(payouts["total"], figures_.shares.size()) << payouts.dump();
        for (const auto& row : payouts["payouts"]) {
            // An unknown user id gives an empty bucket name, and at() below then throws, which
            // fails the test instead of comparing with a zero.
            const std::string bucket = bucket_of(row.at("userId").get<int64_t>());
            SCOPED_TRACE(row.dump());
            EXPECT_EQ(decimal_of(row["quantity"]), figures_.payout.at(bucket));
            EXPECT_EQ(decimal_of(row["ratio"]), figures_.ratio.at(bucket));
        }
        // Asked by user and without an order, so the registration award is included: 51.5625 for
        // bucket-p against 1.5625 in the order's own payouts.
        for (const auto& [bucket, earned] : figures_.earned)
            EXPECT_EQ(decimal_of(result_of("/api/v1/profit/payout/sum?userId=" + std::to_string(miner_id_[bucket]))),
                      earned)
                << bucket;
    }

    void expect_miner_list() {
        const SortedJson list = result_of("/api/v1/minerManage/miner", true);
        ASSERT_EQ(list["data"].size(), miners_.size());
        for (const auto& row : list["data"]) {
            const std::string bucket = row["bucket"];
            SCOPED_TRACE(bucket);
            // at() requires that each miner has a part of the order. A changed plan that leaves
            // one out would throw here.
            const int64_t share = figures_.shares.at(bucket);
            EXPECT_EQ(row["rent"], share);
            EXPECT_EQ(decimal_of(row["accumulative_profit"]), figures_.earned.at(bucket));
            EXPECT_EQ(row["order"], (SortedJson{{"failed", 0}, {"total", 1}}));
            // `matched` and `unmatched` add up to the registered space: bucket-b shows 15 and 15,
            // the other two miners have nothing left.
            EXPECT_EQ(row["pst"], (SortedJson{{"matched", share}, {"unmatched", plan_of(bucket)->space - share}}));
            ASSERT_EQ(row["miner_bill"].size(), 1u);
            const SortedJson& held = row["miner_bill"][0];
            EXPECT_EQ(held["order_id"], kOrderId);
            EXPECT_EQ(held["bill_id"], bill_id_);
            EXPECT_EQ(held["space"], std::to_string(share));
            EXPECT_EQ(held["lock"], true);
            EXPECT_EQ(held["state"], 1);
            // This is what the order pays to the miners together, 5, and so the same in each
            // miner's row; the miner's own part is in accumulative_profit.
            EXPECT_DOUBLE_EQ(held["delivery_dividend"].get<double>(), to_double(figures_.order_payouts));
        }
    }

    // Compares the dashboard with the same figures, read without a login. It runs after the
    // payouts are complete, since the rankings and profit totals depend on them.
    void expect_dashboard() {
        const SortedJson board = result_of("/api/v1/minerPool/miner_pool_info");
        EXPECT_EQ(board["account"], kPoolAccount);
        EXPECT_EQ(board["rpc"], kPublicRpc);
        EXPECT_EQ(board["p2p"], kPublicP2p);
        EXPECT_EQ(board["chain_status"], "active");
        EXPECT_EQ(board["miner_pool_id"], "206401");
        EXPECT_EQ(board["eigenvalues"].get<std::string>().rfind("jox486", 0), 0u);
        EXPECT_EQ(board["miner_num"], miners_.size());
        EXPECT_EQ(board["bill_count"], 1);
        EXPECT_EQ(board["order_count"], 1);
        EXPECT_EQ(board["matched"], 0);  // the bill as created: nothing of it sold yet
        EXPECT_EQ(board["unmatched"], kBillAsset);
        EXPECT_EQ(board["order_info"]["OrderStateDeliver"], 1);
        EXPECT_EQ(board["order_info"]["WeekOrderNum"], 1);

        int64_t total_space = 0;
        for (const auto& miner : miners_) total_space += miner.space;
        const SortedJson& info = board["miner_info"];
        EXPECT_EQ(info["total_space"], total_space);
        // Here the whole registered space, 95 GiB, counts as unmatched even though the order holds
        // 80 of it, unlike the `pst` figures in the miner list.
        EXPECT_EQ(info["unmatched"], total_space);
        EXPECT_EQ(info["active"], miners_.size());
        EXPECT_EQ(info["inactive"], 0);
        std::vector<std::pair<int64_t, std::string>> by_space;
        std::vector<std::pair<Decimal, std::string>> by_earnings;
        for (const auto& [bucket, share] : figures_.shares) by_space.emplace_back(share, bucket);
        for (const auto& [bucket, earned] : figures_.earned) by_earnings.emplace_back(earned, bucket);
        // Sorting through reverse iterators gives descending order. By space the ranking is
        // bucket-a, bucket-p, bucket-b; by earnings bucket-p leads because of its award. Equal
        // figures would be ordered by bucket name, descending, so the plan avoids ties.
        std::sort(by_space.rbegin(), by_space.rend());
        std::sort(by_earnings.rbegin(), by_earnings.rend());
        ASSERT_EQ(info["score"].size(), by_space.size());
        for (size_t i = 0; i < by_space.size(); ++i) {
            EXPECT_EQ(info["score"][i]["id"], miner_id_[by_space[i].second]);
            EXPECT_EQ(info["score"][i]["space"], by_space[i].first);
        }
        ASSERT_EQ(info["profit"].size(), by_earnings.size());
        for (size_t i = 0; i < by_earnings.size(); ++i) {
            EXPECT_EQ(info["profit"][i]["id"], miner_id_[by_earnings[i].second]);
            EXPECT_DOUBLE_EQ(info["profit"][i]["profit"].get<double>(), to_double(by_earnings[i].first));
        }
        ASSERT_EQ(info["approaching_expiration"].size(), 1u);
        EXPECT_EQ(info["approaching_expiration"][0]["bill_id"], bill_id_);

        const SortedJson& profit = board["profit"];
        // The dashboard splits the order's 10 by record type: 6 from the income record, 4 from the
        // dividend record. Neither is what the miners were paid.
        EXPECT_DOUBLE_EQ(profit["incomeDividendTotal"].get<double>(), to_double(figures_.order_income));
        EXPECT_DOUBLE_EQ(profit["deliveryDividendTotal"].get<double>(),
                         to_double(figures_.income - figures_.order_income));
        EXPECT_DOUBLE_EQ(profit["dividendTotal"].get<double>(), to_double(figures_.income));
        EXPECT_EQ(profit["order_rank"],
                  (SortedJson::array({{{"order_id", kOrderId}, {"profit", to_double(figures_.income)}}})));
    }

    // A challenge on the chain is answered with the hash that the daemon computes.
    void challenge_is_answered() {
        // 32 characters used as raw hash bytes. The daemon sends them as base64 and the chain must
        // receive them as 64 hex digits, so the service has to decode and encode again, not pass
        // the text on.
        const std::string hash_bytes = "0123456789abcdef0123456789abcdef";
        proto::GetMerkleHashResponse hash;
        hash.set_hash(base64_encode(hash_bytes));
        daemon_.set_reply("GetMerkleHash", hash);
        // Set only now, so that the earlier stages run without an open challenge.
        node_.set_table("quv.token", "quchallenge",
                        {{std::stoull(kOrderId), challenge_row(std::stoll(kOrderId), "n1#cidA#7#2")}});
        ASSERT_TRUE(eventually([&] { return !pushed("anschallenge").empty(); })) << service_.output();
        const auto answer = pushed("anschallenge")[0];
        EXPECT_EQ(answer.args["order_id"], std::stoll(kOrderId));
        EXPECT_EQ(answer.args["reply_hash"], to_hex(hash_bytes));
        expect_pool_action(answer);
        const auto asked = daemon_.calls("GetMerkleHash");
        ASSERT_FALSE(asked.empty());
        // The question is decoded from the recorded call to show that the parts of the nonce text
        // went into the right request fields.
        const auto question = asked[0].as<proto::GetMerkleHashRequest>();
        EXPECT_EQ(question.cid(), "cidA");
        EXPECT_EQ(question.nonce(), "n1");
        EXPECT_EQ(question.idx(), 7);
        // Polled separately, as the dashboard may count the answer later than the chain node
        // receives it. At least one is accepted, because the row stays open in the double.
        EXPECT_TRUE(eventually([&] {
            return result_of("/api/v1/minerPool/miner_pool_info")["challengeInfo"]["ChallengeRespSuccessNum"] >= 1;
        }));
    }

    // The pointer leads into `miners_`, which is const and lives as long as the fixture; null
    // means that no miner has this bucket.
    const MinerPlan* plan_of(const std::string& bucket) const {
        auto it = std::find_if(miners_.begin(), miners_.end(), [&](const auto& m) { return m.bucket == bucket; });
        return it == miners_.end() ? nullptr : &*it;
    }
    std::string bucket_of(int64_t id) const {
        for (const auto& [bucket, miner] : miner_id_)
            if (miner == id) return bucket;
        return "";
    }

    // Weighted free space 120, 30 and 50: an order of 80 GiB takes all of the first, all of the
    // peer-to-peer miner and the rest from the second.
    const std::vector<MinerPlan> miners_{{"minerone1111", "bucket-a", 40, 3, false},
                                         {"minertwo1111", "bucket-b", 30, 1, false},
                                         {"peerminer111", "bucket-p", 25, 2, true}};
    // The third record is there to be ignored: if it were counted, the income would be 17 and not
    // 10.
    const std::vector<SortedJson> records_{
        order_asset(kOrderId, "rec-1", "6.0000", "4"), order_asset(kOrderId, "rec-2", "4.0000", "5"),
        order_asset(kOrderId, "rec-3", "7.0000", "6")};  // neither income nor dividend
    // Members are initialised in the order of their declaration, so this must stay below `miners_`
    // and `records_`, which it reads.
    const Figures figures_ = expected_figures(miners_, records_, kNeed);

    // Declared before `service_` and therefore destroyed after it, so the database outlives the
    // process object that uses it. It stays null on SQLite.
    std::unique_ptr<TempDatabase> server_db_;
    test::ObjstoreDouble storage_;
    test::ChainNodeDouble node_;
    test::IndexerDouble indexer_;
    test::DaemonDouble daemon_;
    std::unique_ptr<test::GatewayDouble> gateway_;
    chain::PublicKey pool_key_;
    ServiceRoot service_;
    unsigned short port_ = test::free_port();
    std::string origin_;
    std::string bearer_;
    std::map<std::string, int64_t> miner_id_;  // by bucket
    std::string bill_id_;
};

// A fatal assertion only leaves the method it is in, so the stages that later ones build on are
// wrapped to end the test at the first failure. The three groups of checks after the payouts are
// called plainly: they change nothing in the service, and a failure in one still lets the others
// report.
TEST_P(OperatorPath, FromRegistrationToPayoutsAndChallengeAnswers) {
    ASSERT_NO_FATAL_FAILURE(log_in_as_operator());
    ASSERT_NO_FATAL_FAILURE(set_up_pool());
    ASSERT_NO_FATAL_FAILURE(register_miners());
    ASSERT_NO_FATAL_FAILURE(create_bill());
    ASSERT_NO_FATAL_FAILURE(buyer_orders());
    ASSERT_NO_FATAL_FAILURE(storage_client_asks_for_miners());
    ASSERT_NO_FATAL_FAILURE(minutes_pay_the_miners());
    expect_profit_routes();
    expect_miner_list();
    expect_dashboard();
    challenge_is_answered();
    // Later minutes counted nothing twice.
    EXPECT_EQ(result_of("/api/v1/profit/income?orderId=" + std::string(kOrderId))["total"], 2);
    // Still one payout per miner, although the schedule has gone on running while the challenge
    // was answered.
    EXPECT_EQ(result_of("/api/v1/profit/payout?orderId=" + std::string(kOrderId))["total"], figures_.shares.size());
}

// Runs the same path once per engine, each with its own process and doubles; engine_label names
// the instances.
INSTANTIATE_TEST_SUITE_P(Engines, OperatorPath, ::testing::Values(db::Engine::sqlite, db::Engine::postgres),
                         engine_label);

}  // namespace
}  // namespace jox::testing
