#pragma once
// Checks that an address a pool publishes is reachable from outside.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/result.hpp"

namespace jox::frame {

// False for texts that are not an IPv4/IPv6 address, loopback, link-local (unicast and multicast),
// private IPv4 (10/8, 172.16/12, 192.168/16, also in ::ffff: form), shared address space (100.64/10),
// the unspecified address and IPv6 unique-local (fc00::/7); true for every other address.
bool is_public_ip(std::string_view address);

// Resolves a host name to address texts in the resolver's order.
using Resolver = std::function<Result<std::vector<std::string>>(const std::string& host)>;
// The system resolver (getaddrinfo).
Result<std::vector<std::string>> resolve_system(const std::string& host);

// A public address, or a host name whose resolved addresses include a public one.
bool check_rpc(std::string_view address, const Resolver& resolver = resolve_system);

}  // namespace jox::frame
