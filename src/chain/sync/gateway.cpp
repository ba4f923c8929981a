/*
 * Turns the gateway's JSON answer into checked records and derives the node's address from them.
 * discover_gateway repeats a request under one shared deadline and hands each body to
 * decode_gateway, so a body that does not decode costs a try just as a failed request does.
 * apply_configured_endpoints may then overwrite the decoded endpoints, so it has to run before
 * node_url, which builds the address from the host name and port left in the record.
 */
#include "chain/sync/gateway.hpp"

#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "frame/json.hpp"
#include "frame/print_line.hpp"
#include "frame/retry.hpp"
#include "frame/utils.hpp"

namespace jox::chain::sync {
namespace {

// Absent and null both count as success and leave `out` as it was, so the field keeps its default;
// only a present value of another type is an error.
Status read_text(const SortedJson& object, const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if (!it->is_string()) return make_error(fmt::format("gateway: {} is not a text", key));
    out = it->get<std::string>();
    return {};
}

Status read_port(const SortedJson& object, int32_t& out) {
    auto it = object.find("port");
    if (it == object.end() || it->is_null()) return {};
    if (!it->is_number_integer()) return make_error("gateway: port is not an integer");
    // Tested before the signed read: 18446744073709551615 read as int64_t would become -1 and slip
    // through the 32-bit range check below.
    if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(std::numeric_limits<int32_t>::max()))
        return make_error("gateway: port is out of range");
    int64_t port = it->get<int64_t>();
    if (port < std::numeric_limits<int32_t>::min() || port > std::numeric_limits<int32_t>::max())
        return make_error("gateway: port is out of range");
    out = static_cast<int32_t>(port);
    return {};
}

Result<GatewayClient> decode_client(const SortedJson& object) {
    GatewayClient client;
    // Each JSON key is paired with the member it fills, so one loop serves them; the first value
    // of a wrong type ends the decoding with its error.
    const std::pair<const char*, std::string GatewayClient::*> texts[] = {
        {"blockchain", &GatewayClient::blockchain}, {"chainId", &GatewayClient::chain_id},
        {"hostname", &GatewayClient::hostname},     {"protocol", &GatewayClient::protocol},
        {"searchApi", &GatewayClient::search_api},  {"infoApi", &GatewayClient::info_api}};
    for (const auto& [key, member] : texts)
        if (auto st = read_text(object, key, client.*member); !st) return st.error();
    if (auto st = read_port(object, client.port); !st) return st.error();
    return client;
}

}  // namespace

Result<GatewayResp> decode_gateway(const SortedJson& answer) {
    if (!answer.is_object()) return make_error("gateway: the answer is not an object");
    auto client = answer.find("client");
    if (client == answer.end() || !client->is_object()) return make_error("gateway: the answer has no client");
    GatewayResp resp;
    auto decoded = decode_client(*client);
    if (!decoded) return decoded.error();
    resp.client = std::move(*decoded);
    // Outside the client object decoding is lenient: a value of another type leaves false or an
    // empty text here and in the two reads below, and the answer still counts.
    if (auto open = answer.find("openAccount"); open != answer.end() && open->is_boolean()) resp.open_account = *open;
    (void)read_text(answer, "contractAccount", resp.contract_account);
    (void)read_text(answer, "checkAccount", resp.check_account);
    return resp;
}

Result<GatewayResp> discover_gateway(outbound::Client& client, const std::string& url, const frame::Pause& pause,
                                     DiscoveryLimits limits) {
    if (limits.attempts < 1) return make_error("gateway not asked");
    // Fixed once, before the first try, so the tries share it: with 300 seconds, a try that begins
    // after 120 has at most 180 left.
    const auto deadline = std::chrono::steady_clock::now() + limits.deadline;
    const frame::RetryPolicy policy{
        .tries = limits.attempts, .pause_for = std::chrono::milliseconds(100), .pause_after_last = false};
    auto ask = [&]() -> Result<GatewayResp> {
        outbound::RequestParams params;
        params.deadline = deadline;
        auto answer = client.get_json(url, params);
        return answer ? decode_gateway(*answer) : Result<GatewayResp>(answer.error());
    };
    auto report = [&](const Result<GatewayResp>&, int index) {
        if (index + 1 < policy.tries) log::print_line(fmt::format("retry connect url: {},retry: {}", url, index));
    };
    return frame::with_retries(policy, pause, ask, report);
}

void apply_configured_endpoints(GatewayClient& gateway, const proto::ChainConfig& chain) {
    // On a match the blockchain, chain id and protocol still stay as the gateway gave them.
    if (gateway.search_api != "/1.1") return;
    gateway.search_api = chain.searchapi();
    gateway.hostname = chain.host();
    gateway.port = static_cast<int32_t>(chain.port());
    gateway.info_api = chain.infoapi();
}

Result<std::string> node_url(const GatewayClient& gateway) {
    auto endpoint = frame::parse_gateway_endpoint(gateway.hostname);
    if (!endpoint) return endpoint.error();
    if (endpoint->host.empty()) return make_error("gateway: the node's host name is empty");
    return fmt::format("{}://{}:{}", endpoint->tls ? "https" : "http", endpoint->host, gateway.port);
}

}  // namespace jox::chain::sync
