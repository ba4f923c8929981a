/*
 * Wires the pool routes to a chain start-up that talks only to loopback doubles. One overridden
 * hook builds the ChainStarter, the other hands the routes callbacks that reach it, so a key
 * upload ends in a real start. The publish callback then records the account and a count under a
 * mutex, and tests read both back. The callbacks capture the rig, so it must outlive the starter
 * and any request in progress.
 */
#include "api/pool/pool_rig.hpp"

#include <cstdlib>
#include <filesystem>

#include "api/account/account_routes.hpp"
#include "api/pool/pool_routes.hpp"
#include "api/support/patient_daemon.hpp"
#include "chain/crypto/keys.hpp"
#include "config/pool_config.hpp"
#include "frame/json.hpp"
#include "source_paths.hpp"
#include "storage/daemon_client.hpp"
#include "web/middleware.hpp"

namespace jox::api::pool::testing {

std::string key_fixture(const std::string& name) {
    return jox::testing::read_file(std::string(JOX_SOURCE_DIR) + "/tests/chain/crypto/fixtures/" + name);
}

// The gateway must exist before default_config(), which dereferences it for its URL. The base
// set-up runs last, when the root variable, the doubles and config.json are all in place.
void PoolRig::SetUp() {
    ::setenv("JOX_MANAGE_ROOT", root.path().c_str(), 1);
    node.set_authority(
        kPoolAccount,
        chain::PrivateKey::from_string("5KVfyNngiW6IyNibhN93JFOIL4PstvFW2drAuOdxNcR60egvLV7").value().public_key());
    gateway = std::make_unique<test::GatewayDouble>(
        test::GatewayEndpoints{node.url(), indexer.url(), node.url() + "/v1/chain", node.chain_id()});
    std::filesystem::create_directories(root.file("app/config"));
    write_config(default_config());
    RouteRig::SetUp();
}

// The starter is destroyed only after the base has torn down, since start_chain reaches it through
// the rig. The explicit reset matters: challenges_ and the published fields are declared after
// starter, so plain member destruction would remove them first, while the starter still refers to
// them.
void PoolRig::TearDown() {
    if (starter) starter->stop();  // the loops end before the database goes
    RouteRig::TearDown();
    starter.reset();
}

// Both key paths lie outside key_dir(), so a test can tell that an upload moved them there. A
// proceedRate of 0.9 stands for a commission of 0.1.
SortedJson PoolRig::default_config() const {
    return {{"chainConfig",
             {{"gateway", gateway->url() + "/gateway"},
              {"keystore", root.file("elsewhere/old.json")},
              {"pwdFile", root.file("elsewhere/password")},
              {"proceedRate", 0.9}}},
            {"httpCliConfig", {{"timeout", 5}}},
            {"dbConfig", {{"db", root.file("second.db")}}},
            {"minerPool", {{"rpc", "pool.example.com"}, {"p2p", "configured-peer"}}}};
}

void PoolRig::write_config(const SortedJson& config) const { root.write("app/config/config.json", config.dump(2)); }

std::string PoolRig::config_text() const { return jox::testing::read_file(config_path()); }

void PoolRig::adjust_services(service::Services& services) {
    chain::sync::StartOptions options;
    options.deps.db = temp().shared();
    options.deps.daemon = std::make_shared<const storage::DaemonClient>(daemon.address(),
                                                                        test::patient_daemon_deadlines());
    // Reads the file at each call, so a config.json rewritten after set-up still counts.
    options.deps.read_config = [] { return config::read_config(); };
    options.deps.pause = [](std::chrono::milliseconds) {};
    options.queue = &challenges_;
    options.memo_host = "10.1.2.3";
    options.publish = [this](std::shared_ptr<const chain::AccountInfo> account) {
        std::lock_guard lock(published_mutex_);
        published_ = std::move(account);
        ++publications_;
    };
    starter = std::make_unique<chain::sync::ChainStarter>(std::move(options));
}

Status PoolRig::register_routes(web::Router& router, const service::Services& services) {
    PoolEnvironment environment;
    environment.key_dir = key_dir();
    environment.config_path = config_path();
    environment.start_chain = [this] { return starter->start(); };
    // Makes a new client per call, so a reply changed or a daemon stopped in mid-test shows at the
    // next upload.
    environment.daemon_peer_id = [address = daemon.address()] {
        return storage::DaemonClient(address, test::patient_daemon_deadlines()).get_host_id();
    };
    web::use_default_middleware(router);
    auto v1 = router.group("/api/v1");
    account::register_routes(v1, services);
    web::add_routes(v1, "minerPool", std::make_shared<MinerPool>(services, std::move(environment)), pool_routes(),
                    services.login_check);
    return router.status();
}

HttpAnswer PoolRig::post_json(const std::string& route, const SortedJson& body, bool with_token) {
    jox::testing::CallOptions options;
    if (with_token) options.authorization = admin_bearer();
    return call("POST", "/api/v1/minerPool/" + route, body.dump(), options);
}

HttpAnswer PoolRig::register_pool(const std::string& account, const std::string& pass) {
    return post_json("register_quv_account", {{"quv_account", account}, {"auth_key", pass}});
}

// Builds the multipart body by hand. The filename goes in unaltered, so ../x.json reaches the
// server as typed; it must not hold a quote, and the content must not hold the boundary.
HttpAnswer PoolRig::upload(const std::string& filename, const std::string& content, bool with_token,
                           const std::string& field) {
    const std::string boundary = "pool-upload-boundary-7d2f";
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" +
                       filename + "\"\r\nContent-Type: application/json\r\n\r\n" + content + "\r\n--" + boundary +
                       "--\r\n";
    jox::testing::CallOptions options;
    options.content_type = "multipart/form-data; boundary=" + boundary;
    if (with_token) options.authorization = admin_bearer();
    return call("POST", "/api/v1/minerPool/upload_quv_key_auth", body, options);
}

// Null until the publish callback has run once.
std::shared_ptr<const chain::AccountInfo> PoolRig::published() const {
    std::lock_guard lock(published_mutex_);
    return published_;
}

int PoolRig::publications() const {
    std::lock_guard lock(published_mutex_);
    return publications_;
}

}  // namespace jox::api::pool::testing
