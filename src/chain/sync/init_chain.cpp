/*
 * Builds everything a set of synchronisation loops needs and swaps it in for the running set.
 * start() goes from the configuration through the gateway's answer to an account object and a
 * Server, and touches the running set only after the last step that can return an error.
 * start_mutex_ is held for a whole start-up, while server_mutex_ guards just the server_ pointer,
 * so server() need not wait for a slow gateway.
 */
#include "chain/sync/init_chain.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "chain/node_client.hpp"
#include "chain/search_post.hpp"
#include "chain/sync/key_loading.hpp"
#include "config/pool_config.hpp"
#include "frame/log.hpp"
#include "frame/print_line.hpp"

namespace jox::chain::sync {
namespace {

constexpr int kSecondStorePoolSize = 20;

// The second store is never queried: a failure to open it is logged and the start-up goes on.
std::optional<db::DAL> open_second_store(const proto::ZConfig& config) {
    auto dal = db::new_dal("sqlite3", config.dbconfig().db(), kSecondStorePoolSize);
    if (!dal) {
        log::error("Failed to open the chain server's second store", {{"error", dal.message()}});
        return std::nullopt;
    }
    return std::move(*dal);
}

}  // namespace

ChainStarter::ChainStarter(StartOptions options) : options_(std::move(options)) {}

ChainStarter::~ChainStarter() { stop(); }

std::shared_ptr<Server> ChainStarter::server() const {
    std::lock_guard lock(server_mutex_);
    return server_;
}

void ChainStarter::stop() {
    std::shared_ptr<Server> old;
    {
        // Only the pointer is taken out under the lock. The old server is stopped after the
        // release, so server() does not wait for that, and a second stop() finds nothing to do.
        std::lock_guard lock(server_mutex_);
        old = std::move(server_);
    }
    if (old) old->stop();
}

// Expects `gateway` with the configured endpoints already applied, because both the node's address
// and the account's lookup link are taken from it. The signing key goes into the node client, the
// account name into the AccountInfo.
Result<std::shared_ptr<const AccountInfo>> ChainStarter::build_account(const GatewayClient& gateway,
                                                                       std::shared_ptr<outbound::Client> http) const {
    auto config = options_.deps.read_config();
    if (!config) {
        log::print_line("Get EOS config error " + config.message());
        return config.error();
    }
    auto pool_key = load_pool_key(config->chainconfig());
    if (!pool_key) return pool_key.error();
    auto url = node_url(gateway);
    if (!url) return make_error("the chain node's address is not usable: " + url.message());
    auto api = std::make_shared<const NodeClient>(*url, std::vector<PrivateKey>{pool_key->key}, TransportLimits{},
                                                  system_now);
    ServerLink link{outbound_post(std::move(http)), chain::GatewayClient{gateway.search_api, gateway.info_api}};
    auto account = std::make_shared<const AccountInfo>(pool_key->account, std::move(api), std::move(link),
                                                       options_.memo_host, system_now);
    log::print_line(std::string(24, '*'));
    log::print_line(gateway.hostname);
    log::print_line("urlStr is " + *url);
    log::print_line("account is " + pool_key->account);
    return std::shared_ptr<const AccountInfo>(std::move(account));
}

Status ChainStarter::start() {
    std::lock_guard start_lock(start_mutex_);
    const TaskDeps& deps = options_.deps;
    // This return comes before stop(), so it leaves a running set of loops alone.
    if (!pool_registered(*deps.db)) return {};
    log::info("start chain connection...");

    auto config = deps.read_config();
    if (!config) return make_error("chain start-up: configuration not readable: " + config.message());
    // Nothing to ask: said as it is, rather than as ten failed calls to an empty address.
    if (config->chainconfig().gateway().empty()) return make_error("chainConfig.gateway is empty in config.json");
    auto client = outbound::Client::create(*config, deps.http_options);
    if (!client) return make_error("chain start-up: " + client.message());
    auto http = std::make_shared<outbound::Client>(std::move(*client));

    auto gateway = discover_gateway(*http, config->chainconfig().gateway(), deps.pause, options_.discovery);
    if (!gateway) return make_error("chain start-up: the gateway did not answer: " + gateway.message());
    auto second_store = open_second_store(*config);
    // The account and the server are both built from this copy, so the configured endpoints must
    // be in it before either is made.
    GatewayClient endpoints = gateway->client;
    apply_configured_endpoints(endpoints, config->chainconfig());

    auto account = build_account(endpoints, http);
    if (!account) return make_error("chain start-up: " + account.message());

    // The HTTP client is shared by the account's link and the server, so it lives until the last
    // holder is gone.
    auto server = std::make_shared<Server>(http, endpoints, *config, *account, std::move(second_store), deps,
                                           *options_.queue, options_.timing);
    stop();  // the old loops end before the new ones write the mirror tables
    // Published before the loops start, so the current account object is already the new one when
    // they begin.
    options_.publish(*account);
    server->start();
    // Locked only now: stop() above takes the same mutex, and a std::mutex must not be locked
    // twice by one thread.
    std::lock_guard lock(server_mutex_);
    server_ = std::move(server);
    return {};
}

}  // namespace jox::chain::sync
