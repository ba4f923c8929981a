#pragma once
// The `minerPool` routes over real HTTP: the route rig's database and listener, a root folder of the
// test's own (config.json and the key directory), and loopback stand-ins of the gateway, chain node,
// history indexer and storage-node daemon behind the chain start-up that a key upload runs.
#include <memory>
#include <mutex>
#include <string>

#include "api/pool/pool_settings.hpp"
#include "api/support/route_rig.hpp"
#include "chain/sync/challenge_queue.hpp"
#include "chain/sync/init_chain.hpp"
#include "doubles/chain_node/chain_node_double.hpp"
#include "doubles/daemon/daemon_double.hpp"
#include "doubles/gateway/gateway_double.hpp"
#include "doubles/indexer/indexer_double.hpp"
#include "frame/bounded_queue.hpp"
#include "frame/json.hpp"
#include "frame/temp_dir.hpp"

namespace jox::api::pool::testing {

using jox::testing::HttpAnswer;

inline constexpr const char* kPoolAccount = "poolaccount1";           // the account of the key fixtures
inline constexpr const char* kKeyPassword = "correct horse battery";  // pass phrase of small_with_mac.json

// A key-file fixture written by tests/chain/crypto/make_keyfile_fixtures.py (independent tools).
std::string key_fixture(const std::string& name);

class PoolRig : public jox::testing::RouteRig {
protected:
    void SetUp() override;
    void TearDown() override;
    void adjust_services(service::Services& services) override;
    Status register_routes(web::Router& router, const service::Services& services) override;

    // config.json with the stand-ins' addresses, a key file elsewhere and the publish addresses.
    SortedJson default_config() const;
    void write_config(const SortedJson& config) const;
    std::string config_text() const;
    std::string config_path() const { return root.file("app/config/config.json"); }
    std::string key_dir() const { return root.file("app/env"); }
    std::string password_path() const { return key_dir() + "/passwd"; }

    HttpAnswer post_json(const std::string& route, const SortedJson& body, bool with_token = true);
    HttpAnswer register_pool(const std::string& account = kPoolAccount, const std::string& pass = kKeyPassword);
    // A multipart upload of `content` under `filename` in the field `field`.
    HttpAnswer upload(const std::string& filename, const std::string& content, bool with_token = true,
                      const std::string& field = "file");
    std::shared_ptr<const chain::AccountInfo> published() const;
    int publications() const;

    jox::testing::TempDir root;
    test::ChainNodeDouble node;
    test::IndexerDouble indexer;
    test::DaemonDouble daemon;
    std::unique_ptr<test::GatewayDouble> gateway;
    std::unique_ptr<chain::sync::ChainStarter> starter;

private:
    frame::BoundedQueue<std::string> raw_challenges_{64};
    chain::sync::ChallengeQueue challenges_{raw_challenges_};
    mutable std::mutex published_mutex_;
    std::shared_ptr<const chain::AccountInfo> published_;
    int publications_ = 0;
};

}  // namespace jox::api::pool::testing
