/*
 * Recognizes link-local and unspecified addresses and refuses them at two points:
 * check_host_addresses resolves a host ahead of time, and open_allowed_socket judges the address
 * libcurl is about to connect to. The second point matters because a name can resolve differently
 * later. Both rest on is_forbidden_address.
 */
#include "outbound/address_rules.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace jox::outbound {
namespace {

bool forbidden_v4(uint32_t host_order) {
    return host_order == 0 || (host_order & 0xFFFF0000u) == 0xA9FE0000u;  // 0.0.0.0, 169.254.0.0/16
}

bool forbidden_v6(const in6_addr& a) {
    if (IN6_IS_ADDR_UNSPECIFIED(&a) || IN6_IS_ADDR_LINKLOCAL(&a)) return true;  // ::, fe80::/10
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
        uint32_t v4 = 0;
        std::memcpy(&v4, &a.s6_addr[12], sizeof v4);
        return forbidden_v4(ntohl(v4));
    }
    return false;
}

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// The open-socket step of libcurl: the address is the one the connection is about to go to.
curl_socket_t open_allowed_socket(void*, curlsocktype purpose, curl_sockaddr* address) {
    if (purpose == CURLSOCKTYPE_IPCXN && is_forbidden_address(&address->addr)) return CURL_SOCKET_BAD;
    // This callback takes the place of libcurl's own socket call, so it must open the socket
    // itself.
    return ::socket(address->family, address->socktype, address->protocol);
}

}  // namespace

bool is_forbidden_address(const sockaddr* address) {
    if (address == nullptr) return true;
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return forbidden_v4(ntohl(v4->sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) return forbidden_v6(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    return false;
}

Status check_host_addresses(const std::string& host) {
    if (host.empty()) return {};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A host that does not resolve is not refused here.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return {};
    std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
    // One forbidden address among several is enough to refuse the host.
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (is_forbidden_address(a->ai_addr))
            return invalid_input_error("resolves to a link-local or unspecified address");
    }
    return {};
}

// Turning the check off gives socket creation back to libcurl, which undoes an earlier call on the
// same handle.
Status refuse_forbidden_connections(CURL* curl, bool on) {
    const bool ok = on ? curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, open_allowed_socket) == CURLE_OK
                       : curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION,
                                          static_cast<curl_opensocket_callback>(nullptr)) == CURLE_OK;
    if (!ok) return make_error("cannot set the connection check");
    return {};
}

}  // namespace jox::outbound
