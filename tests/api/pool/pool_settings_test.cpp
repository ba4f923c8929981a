// Pool account registration, key upload and the pool settings, over real HTTP on every engine.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/pool/pool_rig.hpp"
#include "config/pool_config.hpp"
#include "db/query.hpp"
#include "frame/json.hpp"
#include "models/pool_tables.hpp"
#include "storage_miner.pb.h"

namespace jox::api::pool::testing {
namespace {

using jox::testing::expect_envelope;
using jox::testing::read_file;

constexpr const char* kUnsupported = "Upload failed, the file type is not supported, only json format can be uploaded";
constexpr const char* kUploaded = "upload and init chain successfully";

// The mask drops the file type and keeps the permission bits: a regular file's 0100600 becomes
// 0600. If stat fails, the zeroed struct gives 0, which no test here expects, so a missing file
// fails the comparison.
mode_t mode_of(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

class PoolSettingsRoutes : public PoolRig {
protected:
    // Reads the table directly instead of through a route, so tests check what was stored and not
    // just what was answered.
    std::vector<models::MPAsset> assets() { return db::Query<models::MPAsset>(db()).find().value(); }
    std::vector<models::MPDetail> details() { return db::Query<models::MPDetail>(db()).find().value(); }
    // With the error_code overload a missing directory gives an empty list instead of an
    // exception, which the tests that expect nothing stored rely on. Directory order is
    // unspecified, hence the sort before names are compared.
    std::vector<std::string> key_dir_files() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(key_dir(), ignored))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Sets the answer that the rig's daemon_peer_id callback gets, from the next call on.
    void set_daemon_peer(const std::string& peer) {
        proto::HostIDReply reply;
        reply.set_peerid(peer);
        daemon.set_reply("GetHostID", reply);
    }
};

// Both calls answer alike but differ in effect: the row keeps poolaccount1 from the first, while
// the passwd file ends up with the second call's "short" and a newline. The row's auth_key stays
// empty, so the pass phrase is found only in the file, which its owner alone may read and write.
TEST_P(PoolSettingsRoutes, RegistrationKeepsTheFirstAccountAndRewritesThePassPhrase) {
    expect_envelope(register_pool(kPoolAccount, "a rather long pass phrase"), 200, "Response success",
                    "created successfully");
    expect_envelope(register_pool("otheraccount", "short"), 200, "Response success", "created successfully");
    auto rows = assets();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].account, kPoolAccount);
    EXPECT_EQ(rows[0].mp_asset_id, "206401");
    EXPECT_EQ(rows[0].auth_key, "");
    EXPECT_EQ(read_file(password_path()), "short\n");
    EXPECT_EQ(mode_of(password_path()), 0600u);
}

// Six registrations race for one row, then four uploads race for one identity row. Every request
// must still answer 200; losing the race is not an error.
TEST_P(PoolSettingsRoutes, ConcurrentRegistrationsAndUploadsMakeOneRowEach) {
    admin_bearer();  // the token exists before the threads ask for it
    const std::string key = key_fixture("small_with_mac.json");
    std::vector<std::thread> threads;
    std::atomic<int> registered{0};
    for (int i = 0; i < 6; ++i) {
        // The index is captured by value because the loop changes it while the threads run. All
        // threads send the same pass phrase, so the passwd file has the same content whichever
        // writes last, and the uploads below can decrypt the key.
        threads.emplace_back([&, i] {
            if (register_pool("account" + std::to_string(i), kKeyPassword).status == 200) ++registered;
        });
    }
    // Joined before clear(), since destroying a joinable std::thread terminates the program.
    for (auto& t : threads) t.join();
    threads.clear();
    EXPECT_EQ(registered.load(), 6);
    EXPECT_EQ(assets().size(), 1u);
    std::atomic<int> uploaded{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            if (upload("pool.json", key).status == 200) ++uploaded;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(uploaded.load(), 4);
    EXPECT_EQ(details().size(), 1u);
    EXPECT_EQ(read_file(password_path()), std::string(kKeyPassword) + "\n");
}

TEST_P(PoolSettingsRoutes, PostsWithoutATokenAreRefusedAndStoreNothing) {
    const std::string config_before = config_text();
    const SortedJson bodies[] = {{{"quv_account", kPoolAccount}, {"auth_key", kKeyPassword}},
                                 {{"rpc", "8.8.8.8"}, {"p2p", "peer"}},
                                 {{"commission", 0.25}}};
    const char* routes[] = {"register_quv_account", "upload_publish_address", "update_proceed_rate"};
    // bodies[i] belongs to routes[i], so the two arrays must keep the same order. The upload needs
    // a multipart body and is tried separately below.
    for (int i = 0; i < 3; ++i) {
        auto answer = post_json(routes[i], bodies[i], false);
        EXPECT_EQ(answer.status, 400) << routes[i] << ": " << answer.body;
    }
    EXPECT_EQ(upload("pool.json", key_fixture("small_with_mac.json"), false).status, 400);
    EXPECT_TRUE(assets().empty());
    EXPECT_TRUE(details().empty());
    EXPECT_TRUE(key_dir_files().empty());
    EXPECT_EQ(config_text(), config_before);
    EXPECT_EQ(publications(), 0);
}

// Without a registration there is no pass phrase to decrypt the key with; the refusal must come
// before the file or an identity row is written.
TEST_P(PoolSettingsRoutes, AnUploadBeforeRegistrationIsRefusedAndStoresNothing) {
    auto answer = upload("pool.json", key_fixture("small_with_mac.json"));
    expect_envelope(answer, 400, "Upload failed, register the pool account before uploading its key");
    EXPECT_TRUE(key_dir_files().empty());
    EXPECT_TRUE(details().empty());
}

// Follows one upload through its effects: the key file, the rewritten settings, the published
// account and the identity row. A second upload then shows which of these happen again.
TEST_P(PoolSettingsRoutes, AnUploadStartsTheChainSideAndMakesThePoolIdentityOnce) {
    set_daemon_peer("12D3KooWDaemonPeer");
    ASSERT_EQ(register_pool().status, 200);
    const std::string key = key_fixture("small_with_mac.json");
    expect_envelope(upload("pool.json", key), 200, "Response success", kUploaded);

    EXPECT_EQ(read_file(key_dir() + "/pool.json"), key);
    EXPECT_EQ(mode_of(key_dir() + "/pool.json"), 0600u);
    auto config = config::read_config();
    ASSERT_TRUE(config.ok()) << config.message();
    // The settings started with paths under elsewhere/, so these two checks prove that the upload
    // redirected them to the key directory.
    EXPECT_EQ(config->chainconfig().keystore(), key_dir() + "/pool.json");
    EXPECT_EQ(config->chainconfig().pwdfile(), password_path());
    ASSERT_NE(published(), nullptr);
    EXPECT_EQ(published()->account_name, kPoolAccount);
    EXPECT_FALSE(gateway->paths().empty());

    auto rows = details();
    // The identity row draws on several sources: the address is minerPool.rpc from config.json,
    // while the peer id is the daemon's answer, preferred over the configured p2p.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].version, "1.0");
    EXPECT_EQ(rows[0].miner_pool_id, "206401");
    EXPECT_EQ(rows[0].chain_status, "active");
    EXPECT_EQ(rows[0].ipaddress, "pool.example.com");
    EXPECT_EQ(rows[0].p2p, "12D3KooWDaemonPeer");
    EXPECT_EQ(rows[0].eigenvalues.size(), 70u);
    // rfind with position 0 can match only at the start, so a result of 0 means the value has this
    // prefix.
    EXPECT_EQ(rows[0].eigenvalues.rfind("jox486", 0), 0u);

    // The daemon now names another peer, yet the row must keep its first peer and eigenvalues. The
    // chain start-up does run again, which the count of two publications shows.
    set_daemon_peer("another-peer");
    expect_envelope(upload("pool.json", key), 200, "Response success", kUploaded);
    auto again = details();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].eigenvalues, rows[0].eigenvalues);
    EXPECT_EQ(again[0].p2p, "12D3KooWDaemonPeer");
    EXPECT_EQ(publications(), 2);
}

// With no daemon to ask, the peer id falls back to minerPool.p2p from config.json, and the upload
// still succeeds.
TEST_P(PoolSettingsRoutes, WithTheDaemonDownThePoolTakesTheConfiguredPeer) {
    daemon.stop();
    ASSERT_EQ(register_pool().status, 200);
    expect_envelope(upload("pool.json", key_fixture("small_with_mac.json")), 200, "Response success", kUploaded);
    auto rows = details();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].p2p, "configured-peer");
}

TEST_P(PoolSettingsRoutes, AKeyThatDoesNotDecryptLeavesTheWorkingOne) {
    ASSERT_EQ(register_pool().status, 200);
    const std::string good = key_fixture("small_with_mac.json");
    ASSERT_EQ(upload("pool.json", good).status, 200);
    const std::string config_before = config_text();
    const std::string wrong_pass_phrase = key_fixture("counter_wrap.json");  // made for another pass phrase
    // A sound key file for another pass phrase, text that is not JSON, and JSON without the key
    // fields all get the same answer. The stored key is compared after each one, so a bad upload
    // may not replace it even briefly past its answer.
    for (const std::string& bad : {wrong_pass_phrase, std::string("not json at all"), std::string("{}")}) {
        expect_envelope(upload("pool.json", bad), 400,
                        "Upload failed, the key file does not decrypt with the registered pass phrase");
        EXPECT_EQ(read_file(key_dir() + "/pool.json"), good);
    }
    // The single publication is the good upload's; the refused ones never reached the chain
    // start-up. The exact directory listing also rules out leftover temporary files.
    EXPECT_EQ(publications(), 1);
    EXPECT_EQ(config_text(), config_before);
    EXPECT_EQ(key_dir_files(), (std::vector<std::string>{"passwd", "pool.json"}));
}

TEST_P(PoolSettingsRoutes, UploadNamesAreCheckedAndOnlyTheLastElementIsStored) {
    ASSERT_EQ(register_pool().status, 200);
    const std::string key = key_fixture("small_with_mac.json");
    struct Case {
        std::string sent;
        int status;
        std::string message;
    };
    // The extension check is case-sensitive and looks at the end of the name, so key.JSON and
    // key.json.txt both fail it. The name ..json does end in .json and is refused by a separate
    // rule with its own message.
    const Case refused[] = {
        {"key.JSON", 400, kUnsupported},
        {"key", 400, kUnsupported},
        {"key.json.txt", 400, kUnsupported},
        {"..json", 400, "Upload failed, the file name is not allowed"},
    };
    for (const auto& c : refused) expect_envelope(upload(c.sent, key), c.status, c.message);
    EXPECT_EQ(key_dir_files(), (std::vector<std::string>{"passwd"}));

    // The directory part is dropped, not refused: dir/key.json is stored as key.json, and
    // ../x.json as x.json inside the key directory. The check on app/x.json proves that nothing
    // landed one level up.
    expect_envelope(upload("dir/key.json", key), 200, "Response success", kUploaded);
    expect_envelope(upload("../x.json", key), 200, "Response success", kUploaded);
    EXPECT_EQ(key_dir_files(), (std::vector<std::string>{"key.json", "passwd", "x.json"}));
    EXPECT_FALSE(std::filesystem::exists(root.file("app/x.json")));

    // The right name in the wrong form field, and then a JSON body in place of a multipart one,
    // both count as no file sent.
    expect_envelope(upload("pool.json", key, true, "other"), 400, "Failed to get data");
    auto not_multipart = post_json("upload_quv_key_auth", {{"file", "pool.json"}});
    expect_envelope(not_multipart, 400, "Failed to get data");
}

TEST_P(PoolSettingsRoutes, OversizedUploadsAreRefusedAndStoreNothing) {
    ASSERT_EQ(register_pool().status, 200);
    // 1 << 20 is 1,048,576 bytes, which the route refuses with its own message. For the 100 MiB
    // body below only a status other than 200 is required, so the test does not depend on which
    // layer turns it down.
    expect_envelope(upload("big.json", std::string(1 << 20, 'x')), 400,
                    "Upload failed, the file is too large for a key file");
    auto huge = upload("huge.json", std::string(100u << 20, 'x'));
    EXPECT_NE(huge.status, 200);
    EXPECT_EQ(key_dir_files(), (std::vector<std::string>{"passwd"}));
}

TEST_P(PoolSettingsRoutes, AChainStartUpThatFailsIsReported) {
    ASSERT_EQ(register_pool().status, 200);
    // The next ten gateway replies are 503, so the start-up fails after the key has been accepted.
    // Only the start of the message is compared, leaving the cause that follows it open.
    gateway->fail_next(10, test::HttpReply{503, "text/plain", "down", {}});
    auto answer = upload("pool.json", key_fixture("small_with_mac.json"));
    EXPECT_EQ(answer.status, 400) << answer.body;
    EXPECT_EQ(
        answer.envelope()["message"].get<std::string>().rfind("The key was uploaded, but the chain start-up failed", 0),
        0u);
    EXPECT_EQ(publications(), 0);
    EXPECT_EQ(details().size(), 1u);  // the pool's identity does not depend on the chain
}

// An empty gateway (as the set-up script leaves it) is named in the answer, and no empty address is asked.
TEST_P(PoolSettingsRoutes, AnEmptyGatewayIsNamedAtKeyUpload) {
    ASSERT_EQ(register_pool().status, 200);
    // Rewritten after set-up, which works because the start-up reads config.json when it runs.
    SortedJson config = default_config();
    config["chainConfig"]["gateway"] = "";
    write_config(config);
    ::testing::internal::CaptureStdout();
    auto answer = upload("pool.json", key_fixture("small_with_mac.json"));
    // Ends the capture before the checks, so that their failure messages reach the real output.
    // The text is searched for the retry notice: an empty gateway must fail at once and not be
    // retried.
    const std::string out = ::testing::internal::GetCapturedStdout();
    expect_envelope(answer, 400,
                    "The key was uploaded, but the chain start-up failed: chainConfig.gateway is empty in config.json");
    EXPECT_EQ(out.find("retry connect url"), std::string::npos) << out;
    EXPECT_TRUE(gateway->paths().empty());
    EXPECT_EQ(publications(), 0);
}

// The first answer has an empty p2p although config.json holds configured-peer, because no key
// upload has made an identity row yet. The rpc does come from the file.
TEST_P(PoolSettingsRoutes, PublishAddressIsReadAndRewritten) {
    expect_envelope(call("GET", "/api/v1/minerPool/get_publish_address"), 200, "Response success",
                    {{"p2p", ""}, {"rpc", "pool.example.com"}});
    expect_envelope(post_json("upload_publish_address", {{"rpc", "8.8.8.8"}, {"p2p", "peer<1>&"}}), 200,
                    "Response success", "upload publish address successfully");
    SortedJson expected = default_config();
    expected["minerPool"] = {{"rpc", "8.8.8.8"}, {"p2p", "peer<1>&"}};
    auto config = config::read_config();
    ASSERT_TRUE(config.ok()) << config.message();
    EXPECT_EQ(config->minerpool().rpc(), "8.8.8.8");
    EXPECT_NE(config_text().find(R"("p2p": "peer\u003c1\u003e\u0026")"), std::string::npos) << config_text();
    EXPECT_EQ(SortedJson::parse(config_text()), expected);
    // The peer id answered is the pool identity's, which the rewrite leaves alone.
    expect_envelope(call("GET", "/api/v1/minerPool/get_publish_address"), 200, "Response success",
                    {{"p2p", ""}, {"rpc", "8.8.8.8"}});
}

TEST_P(PoolSettingsRoutes, PrivateAddressesAreRefusedAndTheFileStays) {
    const std::string before = config_text();
    // Covers one address from each private IPv4 range, loopback by number and by name, a public
    // address spoiled by a port, and an empty value.
    for (const char* rpc : {"10.0.0.8", "192.168.1.20", "172.16.0.1", "127.0.0.1", "localhost", "8.8.8.8:80", ""}) {
        expect_envelope(post_json("upload_publish_address", {{"rpc", rpc}, {"p2p", "peer"}}), 400,
                        "Configure rpc address error");
    }
    EXPECT_EQ(config_text(), before);
}

TEST_P(PoolSettingsRoutes, AMissingOrMalformedSettingsFileIsRefused) {
    // The comma before the closing brace makes this invalid JSON. Reads and updates must both
    // refuse it, and an update must leave the text as it is instead of replacing it with a fresh
    // document.
    root.write("app/config/config.json", R"({"minerPool": {"rpc": "a",}})");
    expect_envelope(call("GET", "/api/v1/minerPool/get_publish_address"), 400, "Failed to get publish address");
    expect_envelope(post_json("upload_publish_address", {{"rpc", "8.8.8.8"}, {"p2p", "p"}}), 400,
                    "Failed to read file");
    expect_envelope(post_json("update_proceed_rate", {{"commission", 0.25}}), 400, "Failed to read file");
    expect_envelope(call("GET", "/api/v1/minerPool/get_proceed_rate"), 400, "Failed to get process rate");
    EXPECT_EQ(config_text(), R"({"minerPool": {"rpc": "a",}})");
    // A missing file is refused like a malformed one, and the update must not create it.
    std::filesystem::remove(config_path());
    expect_envelope(post_json("upload_publish_address", {{"rpc", "8.8.8.8"}, {"p2p", "p"}}), 400,
                    "Failed to read file");
    EXPECT_FALSE(std::filesystem::exists(config_path()));
}

// The file stores the proceed rate and the route answers one minus it: the default 0.9 reads as
// "0.1". An update goes the other way, so a commission of 0.25 is stored as 0.75.
TEST_P(PoolSettingsRoutes, ProceedRateIsOneMinusTheCommission) {
    expect_envelope(call("GET", "/api/v1/minerPool/get_proceed_rate"), 200, "Response success",
                    {{"proceedRate", "0.1"}});
    write_config(
        {{"chainConfig", {{"proceedRate", 0.5}, {"port", 9007199254740993}}}, {"minerPool", {{"rpc", "a&b"}}}});
    expect_envelope(post_json("update_proceed_rate", {{"commission", 0.25}}), 200, "Response success",
                    "upload proceed_rate successfully");
    // Compares the exact text: four-space indent, the rate written as a string and & escaped. The
    // port was sent as 2^53 + 1, which a double cannot hold, so the rewrite leaves 2^53, ending in
    // 992.
    EXPECT_EQ(config_text(),
              "{\n"
              "    \"chainConfig\": {\n"
              "        \"port\": 9007199254740992,\n"
              "        \"proceedRate\": \"0.75\"\n"
              "    },\n"
              "    \"minerPool\": {\n"
              "        \"rpc\": \"a\\u0026b\"\n"
              "    }\n"
              "}");
    expect_envelope(call("GET", "/api/v1/minerPool/get_proceed_rate"), 200, "Response success",
                    {{"proceedRate", "0.25"}});
    const std::string before = config_text();
    // Each value lies outside 0 to 1, two of them by only 0.0001, so a loose bound would show.
    for (double commission : {1.5, -0.0001, 1.0001}) {
        expect_envelope(post_json("update_proceed_rate", {{"commission", commission}}), 400,
                        "Configure ProceedRate error");
    }
    // JSON has no NaN, so this value is sent as a form field. NaN compares false with every bound,
    // which makes it a case of its own for a range check.
    jox::testing::CallOptions form;
    form.content_type = "application/x-www-form-urlencoded";
    form.authorization = admin_bearer();
    auto nan = call("POST", "/api/v1/minerPool/update_proceed_rate", "commission=NaN", form);
    EXPECT_EQ(nan.status, 400) << nan.body;
    EXPECT_EQ(config_text(), before);
    // The upper bound itself is allowed, here as a JSON integer: the stored rate becomes 0 and the
    // answer is "1".
    expect_envelope(post_json("update_proceed_rate", {{"commission", 1}}), 200, "Response success",
                    "upload proceed_rate successfully");
    expect_envelope(call("GET", "/api/v1/minerPool/get_proceed_rate"), 200, "Response success", {{"proceedRate", "1"}});
}

// Runs each test above once per entry of kEngines, with engine_label supplying the name shown for
// it.
INSTANTIATE_TEST_SUITE_P(Engines, PoolSettingsRoutes, ::testing::ValuesIn(jox::testing::kEngines),
                         jox::testing::engine_label);

}  // namespace
}  // namespace jox::api::pool::testing
