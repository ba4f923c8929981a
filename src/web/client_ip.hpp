#pragma once
// The client's address as the access log shows it.
#include <string>

#include "net/http_message.hpp"

namespace jox::web {

// X-Forwarded-For, then X-Real-IP, then the connection's peer address. A forwarding header counts
// only when every comma-separated entry is an IP address; it then gives its first (leftmost) entry.
std::string client_ip(const net::Request& request);

}  // namespace jox::web
