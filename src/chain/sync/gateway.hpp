#pragma once
// The gateway: where the chain start-up learns the chain node's address and the history indexer's and
// account lookup's endpoints.
#include <chrono>
#include <cstdint>
#include <string>

#include "chain/sync/task_deps.hpp"
#include "frame/json.hpp"
#include "frame/result.hpp"
#include "miner.pb.h"
#include "outbound/client.hpp"

namespace jox::chain::sync {

// The answer's "client" object.
struct GatewayClient {
    std::string blockchain;
    std::string chain_id;
    std::string hostname;  // the node's host, with or without "http://" or "https://"
    int32_t port = 0;
    std::string protocol;
    std::string search_api;  // history indexer; "/1.1" selects the configured endpoints
    std::string info_api;    // account lookup base
};

struct GatewayResp {
    GatewayClient client;
    bool open_account = false;
    std::string contract_account;
    std::string check_account;
};

// Absent keys keep their zero values; a key of another JSON type, a port outside 32 bits or an answer
// without a "client" object is an error.
Result<GatewayResp> decode_gateway(const SortedJson& answer);

struct DiscoveryLimits {
    int attempts = 10;
    std::chrono::seconds deadline{300};  // over all attempts
};

// Asks the gateway until it answers, at most `attempts` times; after each failed attempt but the last a
// line "retry connect url: <url>,retry: <index>" goes to standard output and the start-up pauses 100 ms.
Result<GatewayResp> discover_gateway(outbound::Client& client, const std::string& url, const frame::Pause& pause,
                                     DiscoveryLimits limits = {});

// The "/1.1" rule: a search endpoint of exactly "/1.1" takes every endpoint from the configuration.
void apply_configured_endpoints(GatewayClient& gateway, const proto::ChainConfig& chain);

// "http(s)://<host>:<port>" of the chain node: no scheme on the host name means https.
Result<std::string> node_url(const GatewayClient& gateway);

}  // namespace jox::chain::sync
