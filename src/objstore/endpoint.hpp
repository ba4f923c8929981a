#pragma once
// Where a miner's object-storage server is reached: host (and port) and whether the connection uses TLS.
// Formed from that miner's own address, ipaddress and port only.
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace jox::objstore {

struct Endpoint {
    std::string host_port;  // "host" or "host:port"; empty when the miner's fields name none
    bool secure = false;    // TLS exactly when the address's scheme is "https"

    // "http://host:port" or "https://host:port".
    std::string base_url() const;
};

// The endpoint of the registration check: an address with "://" gives the text after it (TLS for
// "https"); an address without "://" gives no endpoint; an empty address gives ipaddress:port.
Endpoint registration_endpoint(std::string_view address, std::string_view ipaddress, int64_t port);

// The endpoint of the bucket-usage pass: as the registration check, except that an address without
// "://" is taken whole, and an empty address with port 0 gives the ipaddress alone.
Endpoint usage_endpoint(std::string_view address, std::string_view ipaddress, int64_t port);

// Refuses an endpoint that is not a plain host or host:port reached over http or https (an empty one,
// one with a path, user information, a query, or a scheme other than http and https).
Status check_endpoint(std::string_view address, const Endpoint& endpoint);

// Refuses a miner's address or ip address (a URL, "host", "host:port" or "[v6]:port") whose host
// resolves to a link-local or unspecified address. Empty text, and text that names no host, is left to
// the other checks.
Status check_miner_host(std::string_view text);

}  // namespace jox::objstore
