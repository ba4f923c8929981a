/*
 * Takes the address from the first forwarding header whose whole list parses and falls back to the
 * connection's peer. client_ip() passes a header's text to first_forwarded(), which returns
 * nothing at the first bad entry, so the next source gets its turn.
 */
#include "web/client_ip.hpp"

#include <optional>
#include <string_view>

#include <boost/asio/ip/address.hpp>

#include "frame/utils.hpp"

namespace jox::web {

namespace {

using frame::trim_blanks;

bool is_ip_address(std::string_view text) {
    boost::system::error_code error;
    // The error_code overload reports bad text without throwing.
    boost::asio::ip::make_address(std::string(text), error);
    return !error;
}

// The leftmost entry when every entry of the list is an address.
std::optional<std::string> first_forwarded(std::string_view header) {
    std::string_view first;
    bool have_first = false;
    while (true) {
        std::size_t comma = header.find(',');
        // With no comma left this takes the whole rest; a trailing comma leaves an empty entry,
        // which voids the list.
        std::string_view entry = trim_blanks(header.substr(0, comma));
        if (!is_ip_address(entry)) return std::nullopt;
        if (!have_first) {
            first = entry;
            have_first = true;
        }
        if (comma == std::string_view::npos) break;
        header.remove_prefix(comma + 1);
    }
    return std::string(first);
}

}  // namespace

std::string client_ip(const net::Request& request) {
    for (std::string_view name : {"X-Forwarded-For", "X-Real-IP"}) {
        if (auto header = request.headers.get(name)) {
            if (auto address = first_forwarded(*header)) return *address;
        }
    }
    return request.remote_address;
}

}  // namespace jox::web
