/*
 * Judges an address by the network-order bytes inet_pton yields, trying IPv4 before IPv6.
 * check_rpc accepts a public literal at once and hands any other non-empty text to the resolver,
 * where one public result is enough. A private literal takes that path too; the system resolver
 * gives it back as itself, so it is refused.
 */
#include "frame/net_address.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <array>
#include <cstring>

namespace jox::frame {
namespace {

bool ipv4_is_public(const unsigned char* b) {
    if (b[0] == 127) return false;                                       // loopback
    if (b[0] == 169 && b[1] == 254) return false;                        // link-local unicast
    if (b[0] == 224 && b[1] == 0 && b[2] == 0) return false;             // link-local multicast
    if (b[0] == 10) return false;                                        // private
    // The mask keeps the second byte's top four bits: 172.31 gives 16 and is private, 172.32 gives
    // 32 and passes.
    if (b[0] == 172 && (b[1] & 0xF0) == 16) return false;                // private
    if (b[0] == 192 && b[1] == 168) return false;                        // private
    if (b[0] == 100 && (b[1] & 0xC0) == 64) return false;                // shared address space
    if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) return false;  // unspecified
    return true;
}

bool ipv6_is_public(const unsigned char* b) {
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(b, kMapped, 12) == 0) return ipv4_is_public(b + 12);
    static constexpr unsigned char kZero[16] = {};
    if (std::memcmp(b, kZero, 15) == 0 && (b[15] == 0 || b[15] == 1)) return false;  // unspecified, loopback
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return false;                         // link-local unicast
    // The low four bits hold the multicast scope; the flag bits above are ignored, so ff02:: and
    // ff12:: both match.
    if (b[0] == 0xFF && (b[1] & 0x0F) == 0x02) return false;                         // link-local multicast
    if ((b[0] & 0xFE) == 0xFC) return false;                                         // unique-local
    return true;
}

}  // namespace

bool is_public_ip(std::string_view address) {
    // inet_pton needs a terminating null, which a string_view does not promise.
    std::string text(address);
    std::array<unsigned char, 16> bytes{};
    if (inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) return ipv4_is_public(bytes.data());
    if (inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) return ipv6_is_public(bytes.data());
    return false;
}

Result<std::vector<std::string>> resolve_system(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) return make_error(std::string("lookup ") + host + ": " + gai_strerror(rc));
    std::vector<std::string> addresses;
    for (addrinfo* item = found; item; item = item->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = item->ai_family == AF_INET
                              ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(item->ai_addr)->sin_addr)
                              : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(item->ai_addr)->sin6_addr);
        if (inet_ntop(item->ai_family, raw, text, sizeof text)) addresses.emplace_back(text);
    }
    // The list belongs to this function; the texts were copied out, so nothing returned points
    // into it.
    freeaddrinfo(found);
    return addresses;
}

bool check_rpc(std::string_view address, const Resolver& resolver) {
    if (is_public_ip(address)) return true;
    if (address.empty()) return false;
    auto resolved = resolver(std::string(address));
    if (!resolved) return false;
    for (const auto& candidate : *resolved)
        if (is_public_ip(candidate)) return true;
    return false;
}

}  // namespace jox::frame
