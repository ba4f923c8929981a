/*
 * Turns a miner's address, ip address and port into the host and scheme that requests go to, and
 * checks the outcome. The two endpoint builders do not validate: an unusable address yields a
 * host_port that is left for check_endpoint to refuse, so that check belongs before any request.
 * check_miner_host is separate and judges the addresses a host resolves to.
 */
#include "objstore/endpoint.hpp"

#include <string>

#include "outbound/address_rules.hpp"
#include "outbound/checked_url.hpp"

namespace jox::objstore {
namespace {

constexpr std::string_view kSchemeMark = "://";

struct SplitAddress {
    std::string_view scheme;  // text before the first "://"
    std::string_view rest;    // text after it, up to a further "://"
};

SplitAddress split_address(std::string_view address) {
    const auto mark = address.find(kSchemeMark);
    std::string_view rest = address.substr(mark + kSchemeMark.size());
    if (auto next = rest.find(kSchemeMark); next != std::string_view::npos) rest = rest.substr(0, next);
    return {address.substr(0, mark), rest};
}

bool has_scheme(std::string_view address) { return address.find(kSchemeMark) != std::string_view::npos; }

// A trailing "/" names no path.
std::string without_trailing_slash(std::string_view text) {
    if (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return std::string(text);
}

Endpoint from_scheme_address(std::string_view address) {
    const SplitAddress parts = split_address(address);
    return Endpoint{without_trailing_slash(parts.rest), parts.scheme == "https"};
}

std::string host_with_port(std::string_view ipaddress, int64_t port) {
    return std::string(ipaddress) + ":" + std::to_string(port);
}

// The host that an address or an ip address names ("host", "host:port", "[v6]:port" or a URL), or the
// text itself when it reads as none of them.
std::string host_of(std::string_view text) {
    // The prefix is added only so that the URL parser can read a bare host.
    std::string url = has_scheme(text) ? std::string(text) : "http://" + std::string(text);
    if (auto parsed = outbound::parse_http_url(url)) return parsed->host;
    return std::string(text);
}

}  // namespace

std::string Endpoint::base_url() const { return (secure ? "https://" : "http://") + host_port; }

Endpoint registration_endpoint(std::string_view address, std::string_view ipaddress, int64_t port) {
    if (has_scheme(address)) return from_scheme_address(address);
    // The empty endpoint makes check_endpoint fail, so registration refuses a bare "host:9000",
    // which the usage pass would take whole.
    if (!address.empty()) return Endpoint{};
    return Endpoint{host_with_port(ipaddress, port), false};
}

Endpoint usage_endpoint(std::string_view address, std::string_view ipaddress, int64_t port) {
    if (has_scheme(address)) return from_scheme_address(address);
    if (!address.empty()) return Endpoint{std::string(address), false};
    if (port == 0) return Endpoint{std::string(ipaddress), false};
    return Endpoint{host_with_port(ipaddress, port), false};
}

Status check_endpoint(std::string_view address, const Endpoint& endpoint) {
    if (has_scheme(address)) {
        const std::string_view scheme = split_address(address).scheme;
        if (scheme != "http" && scheme != "https") return invalid_input_error("Endpoint scheme must be http or https");
    }
    const std::string& host_port = endpoint.host_port;
    if (host_port.empty()) return invalid_input_error("Endpoint: does not follow ip address or domain name standards.");
    // Request paths are appended to base_url(), so a '/' or '?' left in host_port would change
    // what the server is asked for.
    if (host_port.find_first_of("/?#@\\ \t\r\n") != std::string::npos)
        return invalid_input_error("Endpoint url cannot have fully qualified paths.");
    auto parsed = outbound::parse_http_url(endpoint.base_url());
    if (!parsed) return invalid_input_error("Endpoint: " + parsed.message());
    return {};
}

Status check_miner_host(std::string_view text) {
    if (text.empty()) return {};
    return outbound::check_host_addresses(host_of(text));
}

}  // namespace jox::objstore
