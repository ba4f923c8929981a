/*
 * Gives the chain tests one rig that runs a node double and an indexer double and builds the
 * objects that talk to them. An account gets a NodeClient for the node and a ServerLink whose
 * gateway record names the indexer's URL and the node's /v1/chain path. Both are handed URLs and
 * shared pointers rather than the doubles themselves, so a test may destroy the rig and keep the
 * account to see what an unreachable server does.
 */
#pragma once
// A chain-account object wired to loopback stand-ins of the chain node and the history indexer.
#include <atomic>
#include <memory>
#include <string>

#include "chain/account_info.hpp"
#include "doubles/chain_node/chain_node_double.hpp"
#include "doubles/indexer/indexer_double.hpp"
#include "outbound/client.hpp"

namespace jox::chain::testing {

// A well-known development key: never used outside tests.
inline constexpr const char* kPoolWif = "5KQwrPbwdL6PhXujxW37FSSQZ1JiwsST4cqQzDeyXtP79zkvFD3";
inline constexpr const char* kPoolAccount = "poolaccount1";

inline PrivateKey pool_key() { return PrivateKey::from_string(kPoolWif).value(); }

// The fields are read as UTC, because sys_days counts on the system clock; the time of day is
// added as plain durations and is not range-checked.
inline Seconds fixed_time(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
    using namespace std::chrono;
    return sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss);
}

struct ChainRig {
    test::ChainNodeDouble node;
    test::IndexerDouble indexer;
    std::shared_ptr<outbound::Client> http;
    // Pauses of the node client, counted instead of slept.
    std::shared_ptr<std::atomic<int>> pauses = std::make_shared<std::atomic<int>>(0);

    explicit ChainRig(int http_timeout_seconds = 5) {
        // Must be the public half of the key that node_client signs with, under the account name
        // the tests push for.
        node.set_authority(kPoolAccount, pool_key().public_key());
        proto::ZConfig config;
        config.mutable_httpcliconfig()->set_timeout(http_timeout_seconds);
        http = std::make_shared<outbound::Client>(config);
    }

    std::shared_ptr<const NodeClient> node_client(TransportLimits limits = {}) const {
        // The callback takes its own copy of the shared pointer; capturing this would leave it
        // dangling once a test destroys the rig before the client.
        auto counted = pauses;
        return std::make_shared<const NodeClient>(node.url(), std::vector<PrivateKey>{pool_key()}, limits, system_now,
                                                  [counted](std::chrono::milliseconds) { ++*counted; });
    }

    // A fixed clock makes the times that the account derives from "now" predictable, and an odd
    // name lets a test look at query escaping.
    std::shared_ptr<const AccountInfo> account(std::string name = kPoolAccount, Clock now = system_now,
                                               TransportLimits limits = {}, std::string memo_host = "10.1.2.3") const {
        ServerLink link{outbound_post(http), GatewayClient{indexer.url(), node.url() + "/v1/chain"}};
        return std::make_shared<const AccountInfo>(std::move(name), node_client(limits), std::move(link),
                                                   std::move(memo_host), std::move(now));
    }
};

}  // namespace jox::chain::testing
