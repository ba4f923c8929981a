#pragma once
// Addresses that a miner's server never has: link-local (169.254.0.0/16 and fe80::/10, where cloud
// metadata services answer) and unspecified (0.0.0.0 and ::, which reach the pool's own machine).
// Private and loopback addresses stay allowed: a pool's miners may share its network or its machine.
#include <sys/socket.h>

#include <string>

#include <curl/curl.h>

#include "frame/result.hpp"

namespace jox::outbound {

// True for a link-local or unspecified address, IPv4-mapped IPv6 forms included.
bool is_forbidden_address(const sockaddr* address);

// `host` (a name, or an address written as text) resolved; an invalid-input error ("resolves to a
// link-local or unspecified address") when any of its addresses is forbidden. A name that does not resolve is not
// refused here: the connection check below still guards whatever it resolves to later.
Status check_host_addresses(const std::string& host);

// Every connection of the transfer on `curl` is opened only after its address, the one the connection
// goes to, passed is_forbidden_address; `on` false puts back libcurl's own socket opening.
Status refuse_forbidden_connections(CURL* curl, bool on);

}  // namespace jox::outbound
