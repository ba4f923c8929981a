#pragma once
// PoolSettings: handlers of the `minerPool` routes: the pool's chain account and pass phrase, its key
// file, its publish addresses, its commission, and the dashboard.
#include <functional>
#include <mutex>
#include <string>

#include "frame/result.hpp"
#include "service/services.hpp"
#include "web/answer.hpp"
#include "web/bind.hpp"

namespace jox::api::pool {

// Request of register_quv_account: the pool's chain account and the pass phrase of its key file.
struct RegisterQuv {
    std::string quv_account;
    std::string auth_key;  // a secret: never logged, stored only in the password file

    static auto binding() {
        return web::fields(web::field("quv_account", &RegisterQuv::quv_account),
                           web::field("auth_key", &RegisterQuv::auth_key));
    }
};

// Request of upload_publish_address.
struct UpdatePublishAddress {
    std::string p2p;
    std::string rpc;  // host name or IP address under which the pool is reached

    static auto binding() {
        return web::fields(web::field("p2p", &UpdatePublishAddress::p2p),
                           web::field("rpc", &UpdatePublishAddress::rpc));
    }
};

// Request of update_proceed_rate: the pool's commission, 1 minus the proceed rate.
struct UpdateProceedRateItem {
    double commission = 0;

    static auto binding() { return web::fields(web::field("commission", &UpdateProceedRateItem::commission)); }
};

// What the pool handlers reach outside the database: the files under the root, the chain start-up and
// the storage-node daemon. Tests hand in their own.
struct PoolEnvironment {
    std::string key_dir;                                  // holds the uploaded key file and the password file "passwd"
    std::string config_path;                              // config.json, rewritten by the settings routes
    std::function<Status()> start_chain;                  // the chain start-up, run after a key upload
    std::function<Result<std::string>()> daemon_peer_id;  // the storage-node daemon's peer id

    // The process's own: "<root>/app/env", the root's config.json, the services' chain start-up and daemon.
    static PoolEnvironment process(const service::Services& services);
    std::string password_path() const { return key_dir + "/passwd"; }
};

class PoolSettings {
public:
    // `services` belongs to the group and outlives this area.
    PoolSettings(const service::Services& services, PoolEnvironment environment)
        : services_(services), environment_(std::move(environment)) {}

    web::Answer miner_pool_info(web::Context& ctx);
    web::Answer register_quv_account(const RegisterQuv& request);
    web::Answer upload_quv_key_auth(web::Context& ctx);
    web::Answer get_publish_address(web::Context& ctx);
    web::Answer update_publish_address(const UpdatePublishAddress& request);
    web::Answer get_proceed_rate(web::Context& ctx);
    web::Answer update_proceed_rate(const UpdateProceedRateItem& request);

private:
    const service::Services& services_;
    PoolEnvironment environment_;
    // Registrations and key uploads change the pool's asset and identity rows and its files: one at a time.
    std::mutex identity_mutex_;

    // chainConfig names the key file at `key_path` and the password file (rewritten when it names others).
    Status name_key_in_settings(const std::string& key_path) const;
    // The pool's identity row, made once by the first key upload.
    Status create_pool_detail_once();
};

}  // namespace jox::api::pool
