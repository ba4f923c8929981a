// The `minerManage` routes over real HTTP on each engine, with loopback stand-ins for the miners'
// object storage, the chain's account lookup and the storage-node daemon.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/support/known_account_gateway.hpp"
#include "api/support/patient_daemon.hpp"
#include "api/support/route_rig.hpp"
#include "config/server_config.hpp"
#include "db/query.hpp"
#include "doubles/daemon/daemon_double.hpp"
#include "doubles/objstore/objstore_double.hpp"
#include "frame/json.hpp"
#include "models/chain_tables.hpp"
#include "models/pool_tables.hpp"
#include "profit/store_tables.hpp"

namespace jox::api::manage {
namespace {

using models::MinerEntity;
using test::ObjstoreDouble;
using testing::CallOptions;
using testing::expect_envelope;
using testing::HttpAnswer;

// The 64-bit type matters: 100 * kGib is above 2^36 and would overflow a 32-bit int.
constexpr uint64_t kGib = uint64_t{1} << 30;
// The one account name the gateway is set up to know; another name such as "nosuchacct" makes a
// registration fail with "Incorrect quv account".
constexpr char kKnownAccount[] = "minerowner12";
constexpr char kBase[] = "/api/v1/minerManage/";

// `base` with the keys of `changes` replaced.
SortedJson with(SortedJson base, const SortedJson& changes) {
    // Keys that `base` lacks are added as well, which is how tests give a weight to bodies that
    // carry none. `base` is a copy, so the caller's object stays as it was.
    base.update(changes);
    return base;
}

// The object storage and gateway doubles live for the whole suite, while the daemon double and the
// pool account belong to a single test. A test may therefore stop the daemon or replace the pool
// account without touching the next one, but changes to the storage double have to be undone in
// SetUp.
class ManageRoutes : public testing::RouteRig {
protected:
    // Runs before the first fixture object is built, and it has to: the initializer of pool_
    // already calls gateway_.
    static void SetUpTestSuite() {
        storage_ = new ObjstoreDouble();
        gateway_ = new testing::KnownAccountGateway(kKnownAccount);
    }
    static void TearDownTestSuite() {
        delete storage_;
        delete gateway_;
        storage_ = nullptr;
        gateway_ = nullptr;
    }

    void SetUp() override {
        RouteRig::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(storage_->running());
        // The storage double outlives the test, so its state is cleared first. Tests count on
        // probe figures that start at 0, and the heartbeat test leaves a probe_status of 500
        // behind.
        storage_->reset();
        // bucket1 is capped at 100 GiB, so a space of "100" just passes and "200" does not; the
        // size of 10 already in it is not held against the new miner. A quota of 0 means no cap:
        // open-bucket accepts even 8589934591 GiB.
        storage_->configure(
            {{"buckets", {{"bucket1", {{"quota", 100 * kGib}, {"size", 10}}}, {"open-bucket", {{"quota", 0}}}}}});
    }

    void adjust_services(service::Services& services) override {
        // The lambda reads pool_ at each call instead of keeping a copy, so a test can swap the
        // pool account while the server is running.
        services.chain_account = [this] { return pool_; };
        services.daemon = std::make_shared<const storage::DaemonClient>(daemon_.address(),
                                                                        test::patient_daemon_deadlines());
    }

    // Sends no login unless `options` carries one. The registration, heartbeat, reward and storage
    // info routes are called that way, while the miner list and the removals need admin().
    HttpAnswer post(const std::string& route, const SortedJson& body, const CallOptions& options = {}) {
        return call("POST", kBase + route, body.dump(), options);
    }
    CallOptions admin() { return CallOptions{admin_bearer()}; }

    // A body that registers as it stands, so that a test can spoil one field and know what caused
    // the refusal. `space` is text holding whole GiB; sent as a number it does not bind.
    SortedJson storage_miner(const std::string& bucket = "bucket1", const std::string& space = "100") {
        return SortedJson{{"address", storage_->base_url()},
                          {"access_key", ObjstoreDouble::kAccessKey},
                          {"secret_key", ObjstoreDouble::kSecretKey},
                          {"bucket", bucket},
                          {"space", space},
                          {"quv_account", kKnownAccount},
                          {"ipaddress", "10.0.0.9"},
                          {"port", 9000}};
    }
    // Holds neither `address` nor `ipaddress`; the tests that check those fields add them through
    // with().
    static SortedJson peer_miner(const std::string& peer_id = "peer-1") {
        return SortedJson{{"peer_id", peer_id}, {"pellam_id", "pellam-1"}, {"quv_account", kKnownAccount},
                          {"space", "20"},      {"rpc", "10.0.0.5:5001"},  {"is_pin", true},
                          {"pin_size", "3"},    {"expire_on_week", 4},     {"stake_asset", "1.0000 QUV"},
                          {"token_key", "tk"}};
    }

    // Removed miners are included, since removal only marks the row, and id order is the order of
    // registration. A failed query fails the test and gives an empty list, so callers check the
    // size or use at() before they read a row.
    std::vector<MinerEntity> miners() {
        auto rows = db::Query<MinerEntity>(db()).order_by("id").find();
        EXPECT_TRUE(rows.ok());
        return rows ? *rows : std::vector<MinerEntity>{};
    }
    std::vector<profit::Payout> payouts() {
        auto rows = db::Query<profit::Payout>(db()).order_by("id").find();
        EXPECT_TRUE(rows.ok());
        return rows ? *rows : std::vector<profit::Payout>{};
    }

    static ObjstoreDouble* storage_;
    static testing::KnownAccountGateway* gateway_;
    test::DaemonDouble daemon_;
    // Built anew for each test from the shared gateway, so lookups made with this account reach
    // the loopback gateway.
    std::shared_ptr<const chain::AccountInfo> pool_ = gateway_->pool_account();
};
ObjstoreDouble* ManageRoutes::storage_ = nullptr;
testing::KnownAccountGateway* ManageRoutes::gateway_ = nullptr;

// The body names no type, weight, status or token, so the values checked for these are the ones
// the server fills in.
TEST_P(ManageRoutes, StorageMinerRegistrationStoresDefaults) {
    expect_envelope(post("miner_register", storage_miner()), 200, "Response success", "Miner activated successfully");
    auto rows = miners();
    ASSERT_EQ(rows.size(), 1u);
    const MinerEntity& m = rows[0];
    EXPECT_EQ(m.miner_type, "s3");
    EXPECT_EQ(m.weight, 1);
    EXPECT_EQ(m.status, "active");
    EXPECT_EQ(m.port, 9000);
    EXPECT_EQ(m.space, "100");
    EXPECT_EQ(m.is_delete, 0);
    // "miner" has 5 characters, which leaves 12 generated ones.
    EXPECT_EQ(m.token.size(), 17u);
    EXPECT_EQ(m.token.rfind("miner", 0), 0u);
    EXPECT_EQ(m.peer_id, "");
    // The double found no wrong signature, so the server signed its requests with the keys from
    // the body.
    EXPECT_EQ(storage_->stats()["bad_signature"], 0);
}

// Each case spoils one field of a body that would register. 17179869184 GiB is 2^34, and times
// 2^30 that makes 2^64, which wraps to 0 in 64 bits and would pass a quota check done after the
// multiplication; hence the range check on the number of GiB itself.
TEST_P(ManageRoutes, StorageMinerRefusalsInOrderAndNothingStored) {
    struct Case {
        const char* name;
        SortedJson body;
        std::string message;
    } cases[] = {
        {"bucket missing", storage_miner("nobucket"), "miner connect failed,error is Bucket not found."},
        {"space over quota", storage_miner("bucket1", "200"),
         "miner connect failed,error is Miner registration space exceeds quota"},
        {"space too large to multiply", storage_miner("bucket1", "17179869184"),
         "space must be a whole number of GiB from 0 to 8589934591"},
        {"unknown chain account", with(storage_miner(), SortedJson{{"quv_account", "nosuchacct"}}),
         "Incorrect quv account"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_envelope(post("miner_register", c.body), 400, c.message);
    }
    // Addresses that are no http or https URL, and a bucket that is no bucket name.
    for (const SortedJson& bad : {with(storage_miner(), SortedJson{{"address", "file:///etc/passwd"}}),
                                  with(storage_miner(), SortedJson{{"address", storage_->host_port()}}),
                                  with(storage_miner(), SortedJson{{"address", "gopher://127.0.0.1:70"}}),
                                  with(storage_miner(), SortedJson{{"bucket", "../admin"}})}) {
        SCOPED_TRACE(bad.dump());
        auto a = post("miner_register", bad);
        EXPECT_EQ(a.status, 400);
        // rfind with position 0 tests for a prefix. Only the fixed start of the message is
        // compared, as the reason after it differs from case to case.
        EXPECT_EQ(a.envelope()["message"].get<std::string>().rfind("miner connect failed,error is ", 0), 0u) << a.body;
    }
    // A body of the wrong shape does not bind.
    EXPECT_EQ(post("miner_register", with(storage_miner(), SortedJson{{"space", 100}})).status, 400);
    // Valid JSON, but an array where an object is expected.
    EXPECT_EQ(post("miner_register", SortedJson::array()).status, 400);
    EXPECT_TRUE(miners().empty());
}

// Values the tables and figures cannot hold, and addresses that are never a miner's: a clear 400
// before the miner is asked anything, and nothing written.
TEST_P(ManageRoutes, RegistrationRefusesWhatItCannotHold) {
    const std::string open_port = storage_->host_port().substr(storage_->host_port().rfind(':') + 1);
    // One byte over the limit of 256; at_limit further down is the longest text that passes.
    const std::string long_text(257, 'x');
    const std::string huge_text(600000, 'p');
    // The upper bound on space is 2^33 - 1 because the figure is multiplied by 2^30: 8589934591
    // gives 2^63 - 2^30, which fits a signed 64-bit integer, while 8589934592 gives exactly 2^63,
    // one too many. The address cases include an IPv4 address written in IPv6 form, which must be
    // judged by the IPv4 address inside it.
    struct Case {
        const char* name;
        const char* route;
        SortedJson body;
        std::string message;
    } cases[] = {
        {"space of 2^64 - 1", "miner_register", storage_miner("open-bucket", "18446744073709551615"),
         "space must be a whole number of GiB from 0 to 8589934591"},
        {"space times 2^30 past 2^63", "pellam_miner_register", with(peer_miner(), SortedJson{{"space", "8589934592"}}),
         "space must be a whole number of GiB from 0 to 8589934591"},
        {"space that is no number", "miner_register", storage_miner("bucket1", "ten"),
         "space must be a whole number of GiB from 0 to 8589934591"},
        {"negative space", "pellam_miner_register", with(peer_miner(), SortedJson{{"space", "-5"}}),
         "space must be a whole number of GiB from 0 to 8589934591"},
        {"negative weight", "miner_register", with(storage_miner(), SortedJson{{"weight", -5}}),
         "weight must be 0 or more"},
        {"negative peer weight", "pellam_miner_register", with(peer_miner(), SortedJson{{"weight", -1}}),
         "weight must be 0 or more"},
        {"600,000-byte peer id", "pellam_miner_register", peer_miner(huge_text), "peer_id must be at most 256 bytes"},
        {"257-byte peer id", "pellam_miner_register", peer_miner(long_text), "peer_id must be at most 256 bytes"},
        {"long pellam id", "pellam_miner_register", with(peer_miner(), SortedJson{{"pellam_id", long_text}}),
         "pellam_id must be at most 256 bytes"},
        {"long token key", "pellam_miner_register", with(peer_miner(), SortedJson{{"token_key", long_text}}),
         "token_key must be at most 256 bytes"},
        {"long secret key", "miner_register", with(storage_miner(), SortedJson{{"secret_key", long_text}}),
         "secret_key must be at most 256 bytes"},
        {"long account name", "miner_register", with(storage_miner(), SortedJson{{"quv_account", long_text}}),
         "quv_account must be at most 256 bytes"},
        {"cloud metadata address", "miner_register",
         with(storage_miner(), SortedJson{{"address", "http://169.254.169.254/"}}),
         "address resolves to a link-local or unspecified address"},
        {"unspecified address", "miner_register",
         with(storage_miner(), SortedJson{{"address", "http://0.0.0.0:" + open_port}}),
         "address resolves to a link-local or unspecified address"},
        {"unspecified ip address", "miner_register",
         with(storage_miner(), SortedJson{{"address", ""}, {"ipaddress", "0.0.0.0"}, {"port", std::stoi(open_port)}}),
         "ipaddress resolves to a link-local or unspecified address"},
        {"IPv6 link-local address", "pellam_miner_register",
         with(peer_miner(), SortedJson{{"address", "http://[fe80::1]:9000"}}),
         "address resolves to a link-local or unspecified address"},
        {"IPv6 unspecified ip address", "pellam_miner_register", with(peer_miner(), SortedJson{{"ipaddress", "::"}}),
         "ipaddress resolves to a link-local or unspecified address"},
        {"IPv4-mapped link-local", "pellam_miner_register",
         with(peer_miner(), SortedJson{{"ipaddress", "::ffff:169.254.169.254"}}),
         "ipaddress resolves to a link-local or unspecified address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_envelope(post(c.route, c.body), 400, c.message);
    }
    // These checks have to come before the accepted registrations below, which write rows of their
    // own.
    EXPECT_TRUE(miners().empty());
    EXPECT_TRUE(payouts().empty());
    EXPECT_EQ(storage_->stats()["probe"], 0);

    // The limits themselves pass; private and loopback addresses, and names, stay allowed.
    const std::string at_limit(256, 'y');
    // Puts several fields on their limit at once: 256 bytes of text, the largest space and a
    // weight of 0.
    expect_envelope(post("pellam_miner_register", with(peer_miner(at_limit), SortedJson{{"space", "8589934591"},
                                                                                        {"pellam_id", at_limit},
                                                                                        {"ipaddress", "10.0.0.5"},
                                                                                        {"weight", 0}})),
                    200, "Response success");
    // Uses the bucket without a cap, since bucket1 would refuse this much space on its quota.
    expect_envelope(post("miner_register", storage_miner("open-bucket", "8589934591")), 200, "Response success");
    expect_envelope(post("miner_register",
                         with(storage_miner("bucket1"), SortedJson{{"address", "http://localhost:" + open_port}})),
                    200, "Response success");
    auto rows = miners();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].peer_id, at_limit);
    EXPECT_EQ(rows[1].space, "8589934591");
}

TEST_P(ManageRoutes, WithoutPoolAccountTheChainCheckRefuses) {
    // An account object that exists but has nothing loaded, as opposed to a null pointer. Both
    // bodies below would otherwise register, so the refusal can only come from the chain check.
    pool_ = std::make_shared<const chain::AccountInfo>();
    expect_envelope(post("miner_register", storage_miner()), 400, "no pool account is loaded");
    expect_envelope(post("pellam_miner_register", peer_miner()), 400, "no pool account is loaded");
    EXPECT_TRUE(miners().empty());
}

TEST_P(ManageRoutes, RegisteredTwiceThenRemovedThenRegisteredAgain) {
    expect_envelope(post("miner_register", storage_miner()), 200, "Response success");
    expect_envelope(post("miner_register", storage_miner()), 400, "Miner already exists");
    // at() throws on an empty list, which fails the test instead of reading past the end.
    const std::string id = std::to_string(miners().at(0).id);

    // Removal needs the administrator's login.
    EXPECT_EQ(call("DELETE", kBase + std::string("miner/") + id).status, 400);
    // The refused call has not marked the row.
    EXPECT_EQ(miners().at(0).is_delete, 0);
    expect_envelope(call("DELETE", kBase + std::string("miner/") + id, "", admin()), 200, "Response success",
                    "Miner successfully deleted");
    // The answer does not tell whether a miner was removed: this id names no row and still gets
    // the success message.
    expect_envelope(call("DELETE", kBase + std::string("miner/not-a-number"), "", admin()), 200, "Response success",
                    "Miner successfully deleted");

    // Only a miner that is not removed blocks a new registration. The same body that was refused
    // above now passes and gets a row of its own, next to the old one.
    expect_envelope(post("miner_register", storage_miner()), 200, "Response success");
    auto rows = miners();
    ASSERT_EQ(rows.size(), 2u);
    // Removal changes two fields of the row and deletes nothing: the status becomes "inactive" and
    // is_delete becomes 1.
    EXPECT_EQ(rows[0].status, "inactive");
    EXPECT_EQ(rows[0].is_delete, 1);
    EXPECT_EQ(rows[1].is_delete, 0);
}

TEST_P(ManageRoutes, PeerMinerGetsOneAwardPerPeerId) {
    expect_envelope(post("pellam_miner_register", peer_miner()), 200, "Response success",
                    "Pellam Miner activated successfully");
    expect_envelope(post("pellam_miner_register", peer_miner()), 400, "Miner already exists");
    auto rows = miners();
    ASSERT_EQ(rows.size(), 1u);
    // Port, type and token stay empty here, whereas a storage miner gets the type "s3" and a
    // generated token.
    EXPECT_EQ(rows[0].port, 0);
    EXPECT_EQ(rows[0].miner_type, "");
    EXPECT_EQ(rows[0].token, "");
    EXPECT_EQ(rows[0].weight, 1);
    EXPECT_TRUE(rows[0].is_pin);
    EXPECT_EQ(rows[0].expire_on_week, 4);
    auto award = payouts();
    ASSERT_EQ(award.size(), 1u);
    EXPECT_EQ(award[0].quantity.to_string(), "50");
    EXPECT_EQ(award[0].quantity_type, "QUV");
    EXPECT_EQ(award[0].award_type, "register");
    EXPECT_EQ(award[0].ratio.to_string(), "1");
    // Both ids point at the miner's row, and the zero order and bill ids show that the award comes
    // from the registration and not from an order.
    EXPECT_EQ(award[0].ratio_id, rows[0].id);
    EXPECT_EQ(award[0].user_id, rows[0].id);
    EXPECT_EQ(award[0].order_id, 0);
    EXPECT_EQ(award[0].bill_id, 0);

    EXPECT_EQ(call("DELETE", kBase + std::string("pellam_miner/peer-1")).status, 400);
    // Peer miners are removed by peer id, not by row id as on the `miner/` route.
    expect_envelope(call("DELETE", kBase + std::string("pellam_miner/peer-1"), "", admin()), 200, "Response success",
                    "Miner successfully deleted");
    expect_envelope(post("pellam_miner_register", peer_miner()), 200, "Response success");
    // One row is the removed miner and the other the new one; the single award has to move between
    // them, as checked next.
    EXPECT_EQ(miners().size(), 2u);
    EXPECT_EQ(payouts().size(), 1u);  // no second award for the same peer id
    // The award follows the peer to its new row, where its reward is read.
    EXPECT_EQ(payouts()[0].user_id, miners()[1].id);
    EXPECT_EQ(payouts()[0].ratio_id, miners()[1].id);
    // The reward is found although the payout was written for the first row. Had its user_id
    // stayed on the removed row, the peer would have lost sight of its 50.
    auto reward = post("get_miner_reward", SortedJson{{"peer_id", "peer-1"}});
    EXPECT_EQ(reward.result()["reward_total"], 50) << reward.body;
    EXPECT_EQ(reward.result()["total"], 1);
    // Awards are counted per peer id, so another peer gets its own and the total rises to 2.
    expect_envelope(post("pellam_miner_register", peer_miner("peer-2")), 200, "Response success");
    EXPECT_EQ(payouts().size(), 2u);
}

// Looking for an existing miner and inserting the new one must act as one step. Otherwise two
// callers could both find nothing and both insert, giving two rows and two awards. Which of the
// six wins is open, so only the totals are checked.
TEST_P(ManageRoutes, SimultaneousIdenticalRegistrationsMakeOneRow) {
    std::atomic<int> succeeded{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 6; ++i)
        callers.emplace_back([&] {
            // The counter is atomic because several threads may raise it at the same time. The
            // vectors and the database are read only after the joins.
            if (post("pellam_miner_register", peer_miner()).status == 200) ++succeeded;
        });
    for (auto& t : callers) t.join();
    EXPECT_EQ(succeeded.load(), 1);
    EXPECT_EQ(miners().size(), 1u);
    EXPECT_EQ(payouts().size(), 1u);
}

TEST_P(ManageRoutes, HeartbeatProbesTheGivenAddress) {
    expect_envelope(post("miner_heartbeat", SortedJson{{"address", storage_->base_url()}}), 200, "Response success",
                    "Connect miner successfully");
    // A server that answers 500 is still reachable, and the heartbeat asks for no more than that.
    storage_->configure({{"probe_status", 500}});
    expect_envelope(post("miner_heartbeat", SortedJson{{"address", storage_->base_url()}}), 200, "Response success");
    // The unspecified address would reach the double on this machine: the probe never connects to it.
    const std::string unspecified = "http://0.0.0.0:" +
                                    storage_->host_port().substr(storage_->host_port().rfind(':') + 1);
    // The causes differ (a port with no listener, a scheme that is not http, no scheme, an empty
    // text, barred addresses), yet the caller gets one and the same message.
    for (const std::string& bad :
         {std::string("http://127.0.0.1:1/"), std::string("file:///etc/passwd"), std::string("127.0.0.1:9000"),
          std::string(""), unspecified, std::string("http://169.254.169.254/")}) {
        SCOPED_TRACE(bad);
        expect_envelope(post("miner_heartbeat", SortedJson{{"address", bad}}), 400, "Connect miner failed");
    }
    // Just the two good calls arrived. The unspecified address carries the double's own port, so a
    // connection attempt would have made this 3.
    EXPECT_EQ(storage_->stats()["probe"], 2);
    EXPECT_TRUE(miners().empty());
}

TEST_P(ManageRoutes, MinerListWithFigures) {
    // Three miners: one with shares and payouts, one with neither and with a space that is no
    // number, and one that is removed and must not appear in the list.
    MinerEntity paid;
    paid.space = "100";
    paid.status = "active";
    paid.secret_key = "listed-secret";
    ASSERT_TRUE(db::create(db(), paid).ok());
    MinerEntity unpaid;
    unpaid.space = "not-a-number";
    ASSERT_TRUE(db::create(db(), unpaid).ok());
    MinerEntity removed;
    removed.is_delete = 1;
    ASSERT_TRUE(db::create(db(), removed).ok());

    // Both payouts belong to order 77 and bill 5, so their sum of 1.5 + 2 = 3.5 shows up twice: as
    // the miner's accumulated profit and as the dividend of the share with that order and bill.
    for (const char* q : {"1.5", "2"}) {
        profit::Payout p;
        p.user_id = paid.id;
        p.order_id = 77;
        p.bill_id = 5;
        p.quantity = *Decimal::parse(q);
        p.award_type = std::string("order") + q;
        ASSERT_TRUE(db::create(db(), p).ok());
    }
    models::MinerSpaceDistribute stored_share;  // its order is known
    stored_share.miner_id = paid.id;
    stored_share.order_id = "77";
    stored_share.bill_id = "5";
    stored_share.space = "30";
    stored_share.lock = true;
    stored_share.created_at = db::Timestamp::from_unix_seconds(1'700'000'000);
    ASSERT_TRUE(db::create(db(), stored_share).ok());
    models::MinerSpaceDistribute pending_share = stored_share;  // its order is not stored yet
    // The copy carries the id of the stored row; setting it to 0 lets the insert assign a new one.
    pending_share.id = 0;
    pending_share.order_id = "88";
    pending_share.space = "12";
    // 100 seconds later than the first share, which puts this one first in miner_bill.
    pending_share.created_at = db::Timestamp::from_unix_seconds(1'700'000'100);
    ASSERT_TRUE(db::create(db(), pending_share).ok());
    // Matches the first share except for the lock, and has to be left out of the figures: with its
    // 30 the rent would be 72 instead of 42, and miner_bill would have three entries.
    models::MinerSpaceDistribute unlocked = stored_share;
    unlocked.id = 0;
    unlocked.lock = false;
    ASSERT_TRUE(db::create(db(), unlocked).ok());
    models::FindSellingOrder order;
    order.order_id = "77";
    order.state = 2;
    order.order_created_at = db::Timestamp::from_unix_seconds(1'690'000'000);
    ASSERT_TRUE(db::create(db(), order).ok());

    // Without the administrator's token the list is refused.
    EXPECT_EQ(call("GET", kBase + std::string("miner")).status, 400);

    auto a = call("GET", kBase + std::string("miner?pageNumber=01&pageSize=5"), "", admin());
    expect_envelope(a, 200, "Response success");
    SortedJson r = a.result();
    // The removed miner is missing from the total as well as from the rows.
    EXPECT_EQ(r["total"], 2);
    // The paging values come back as the text that was sent, so "01" keeps its zero.
    EXPECT_EQ(r["pageNumber"], "01");
    EXPECT_EQ(r["pageSize"], "5");
    ASSERT_EQ(r["data"].size(), 2u);
    const SortedJson& second = r["data"][0];  // newest id first
    const SortedJson& first = r["data"][1];
    EXPECT_EQ(second["id"], unpaid.id);
    // A miner without payouts gets the number 0, while a profit is sent as text, "3.5" below.
    // Clients have to cope with both types.
    EXPECT_EQ(second["accumulative_profit"], 0);
    EXPECT_EQ(second["rent"], 0);
    // An empty array, not null, when the miner has no shares.
    EXPECT_EQ(second["miner_bill"], SortedJson::array());
    // The space "not-a-number" yields zeros here and does not make the whole list fail.
    EXPECT_EQ(second["pst"], (SortedJson{{"matched", 0}, {"unmatched", 0}}));
    EXPECT_FALSE(second.contains("is_delete"));

    EXPECT_EQ(first["accumulative_profit"], "3.5");
    EXPECT_EQ(first["secret_key"], "listed-secret");
    // The locked shares add up to 30 + 12 = 42, whether or not their order is stored. Of the
    // miner's 100 that leaves 58 unmatched, as checked below.
    EXPECT_EQ(first["rent"], 42);
    EXPECT_EQ(first["order"], (SortedJson{{"total", 2}, {"failed", 0}}));
    EXPECT_EQ(first["pst"], (SortedJson{{"matched", 42}, {"unmatched", 58}}));
    ASSERT_EQ(first["miner_bill"].size(), 2u);
    const SortedJson& pending = first["miner_bill"][0];  // newest share first
    EXPECT_EQ(pending["order_id"], "88");
    // No selling order 88 is stored, so the state falls back to 0 and the time to the zero date,
    // and with no payout for that order the dividend is 0. The share itself is still listed.
    EXPECT_EQ(pending["state"], 0);
    EXPECT_EQ(pending["order_created_at"], "0001-01-01T00:00:00Z");
    EXPECT_EQ(pending["delivery_dividend"], 0);
    const SortedJson& stored = first["miner_bill"][1];
    EXPECT_EQ(stored["state"], 2);
    // 1690000000 seconds since 1970, written as UTC. It is the order's own time, not the
    // created_at of the share.
    EXPECT_EQ(stored["order_created_at"], "2023-07-22T04:26:40Z");
    // A number here, although the same sum is sent as text in accumulative_profit.
    EXPECT_EQ(stored["delivery_dividend"], 3.5);
    EXPECT_EQ(stored["lock"], true);
    EXPECT_EQ(stored["space"], "30");
}

TEST_P(ManageRoutes, MinerRewardPages) {
    expect_envelope(post("pellam_miner_register", peer_miner()), 200, "Response success");
    // The peer has an award, but asking with the type "s3" does not find it. The answer is still a
    // 200, with `data` null, the page size echoed as text and the page number defaulting to "1".
    auto s3 = post("get_miner_reward?pageSize=3", SortedJson{{"miner_type", "s3"}, {"peer_id", "peer-1"}});
    expect_envelope(
        s3, 200, "Response success",
        SortedJson{{"total", 0}, {"pageSize", "3"}, {"pageNumber", "1"}, {"data", nullptr}, {"reward_total", 0}});

    auto peer = post("get_miner_reward", SortedJson{{"peer_id", "peer-1"}});
    expect_envelope(peer, 200, "Response success");
    EXPECT_EQ(peer.result()["total"], 1);
    // The total is a number, while the quantity of each entry is text.
    EXPECT_EQ(peer.result()["reward_total"], 50);
    ASSERT_EQ(peer.result()["data"].size(), 1u);
    EXPECT_EQ(peer.result()["data"][0]["quantity"], "50");

    // An unknown or empty peer id is no error: the answer is a 200 with zero totals.
    for (const char* unknown : {"nobody", ""}) {
        auto none = post("get_miner_reward", SortedJson{{"peer_id", unknown}});
        expect_envelope(none, 200, "Response success");
        EXPECT_EQ(none.result()["total"], 0) << unknown;
        EXPECT_EQ(none.result()["reward_total"], 0) << unknown;
    }
}

TEST_P(ManageRoutes, OrderStorageInfoAsksTheDaemon) {
    proto::ListStorageInfoResponse reply;
    // Sets three fields only, and the expected JSON below holds just these three under their proto
    // names, with `hot` as a nested object.
    auto* info = reply.add_storage_info();
    info->set_job_id("job-1");
    info->set_size(2048);
    info->mutable_hot()->set_enabled(true);
    daemon_.set_reply("ListStorageInfo", reply);
    proto::IDResponse id_reply;
    id_reply.set_zovid("daemon-order-9");
    daemon_.set_reply("GetID", id_reply);

    // Order 31 is stored with its zov_id, whereas order 32 has no row. The two take different ways
    // to the id that ListStorageInfo is asked for.
    models::FindSellingOrder order;
    order.order_id = "31";
    order.zov_id = "zov-31";
    ASSERT_TRUE(db::create(db(), order).ok());

    auto known = post("order_storage_info", SortedJson{{"order_id", "31"}});
    expect_envelope(known, 200, "Response success",
                    SortedJson::array({SortedJson{{"job_id", "job-1"}, {"size", 2048}, {"hot", {{"enabled", true}}}}}));
    // The stored id is enough, so the daemon is not asked for one.
    EXPECT_TRUE(daemon_.calls("GetID").empty());
    ASSERT_EQ(daemon_.calls("ListStorageInfo").size(), 1u);
    EXPECT_EQ(daemon_.calls("ListStorageInfo")[0].as<proto::ListStorageInfoRequest>().ids(0), "zov-31");

    // Without a row the id comes from the daemon's GetID reply, and "daemon-order-9" is then
    // passed on to ListStorageInfo.
    auto asked = post("order_storage_info", SortedJson{{"order_id", "32"}});
    expect_envelope(asked, 200, "Response success");
    ASSERT_EQ(daemon_.calls("ListStorageInfo").size(), 2u);
    EXPECT_EQ(daemon_.calls("ListStorageInfo")[1].as<proto::ListStorageInfoRequest>().ids(0), "daemon-order-9");

    // A daemon that knows no storage info gives an empty array. This has to stay distinct from the
    // null below, which stands for a daemon that could not be reached.
    daemon_.set_reply("ListStorageInfo", proto::ListStorageInfoResponse());
    expect_envelope(post("order_storage_info", SortedJson{{"order_id", "31"}}), 200, "Response success",
                    SortedJson::array());
    EXPECT_EQ(post("order_storage_info", SortedJson{{"order_id", "31"}}).result(), SortedJson::array());

    // Comes last because the daemon stays down for the rest of this test; the next test builds its
    // own double.
    daemon_.stop();
    auto down = post("order_storage_info", SortedJson{{"order_id", "31"}});
    expect_envelope(down, 200, "Response success");
    // The failure shows only in the null result, since status and message are those of a success.
    EXPECT_TRUE(down.result().is_null());
}

INSTANTIATE_TEST_SUITE_P(Engines, ManageRoutes, ::testing::ValuesIn(testing::kEngines), testing::engine_label);

}  // namespace
}  // namespace jox::api::manage
