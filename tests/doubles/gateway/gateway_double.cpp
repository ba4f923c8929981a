/*
 * Serves one fixed JSON answer, built from the endpoints given at construction, through an
 * HttpDouble that calls handle for each request. Requests are recorded first, then meet any
 * failures queued by fail_next, and only then the method check. The mutex guards the paths and the
 * failure state, which tests and server threads share.
 */
#include "doubles/gateway/gateway_double.hpp"

namespace jox::test {
namespace {

// Splits "http://host:port" into host (with scheme) and port, as the gateway writes them.
std::pair<std::string, int> host_and_port(const std::string& url) {
    auto colon = url.rfind(':');
    if (colon == std::string::npos || colon < url.find("://") + 3) return {url, 0};
    return {url.substr(0, colon), std::stoi(url.substr(colon + 1))};
}

}  // namespace

GatewayDouble::GatewayDouble(GatewayEndpoints endpoints)
    : endpoints_(std::move(endpoints)), server_([this](const HttpExchange& exchange) { return handle(exchange); }) {}

GatewayDouble::~GatewayDouble() { server_.stop(); }

nlohmann::json GatewayDouble::answer() const {
    // Reads only endpoints_, which stays unchanged after construction, so it takes no lock and
    // handle can call it while holding the mutex.
    auto [host, port] = host_and_port(endpoints_.node_url);
    return {{"client",
             {{"blockchain", "quv"},
              {"chainId", endpoints_.chain_id},
              {"hostname", host},
              {"port", port},
              {"protocol", "http"},
              {"searchApi", endpoints_.search_api},
              {"infoApi", endpoints_.info_api}}},
            {"openAccount", "quv.open"},
            {"contractAccount", "quv.token"},
            {"checkAccount", "quv.check"}};
}

void GatewayDouble::fail_next(int count, HttpReply reply) {
    std::lock_guard lock(mutex_);
    // Replaces what is left of an earlier call instead of adding to it.
    failures_left_ = count;
    failure_ = std::move(reply);
}

std::vector<std::string> GatewayDouble::paths() const {
    std::lock_guard lock(mutex_);
    return paths_;
}

HttpReply GatewayDouble::handle(const HttpExchange& exchange) {
    std::lock_guard lock(mutex_);
    paths_.push_back(exchange.target);
    // Comes before the method check, so a request other than GET uses up a failure too.
    if (failures_left_ > 0) {
        --failures_left_;
        return failure_;
    }
    if (exchange.method != "GET") return HttpReply{405, "text/plain", "method not allowed", {}};
    return HttpReply{200, "application/json", answer().dump(), {}};
}

}  // namespace jox::test
