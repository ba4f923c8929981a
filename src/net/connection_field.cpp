/*
 * Treats a header field as one comma-separated list, even when spread over several lines, and
 * decides from the Connection options whether the connection persists.
 */
#include "net/connection_field.hpp"

#include "frame/utils.hpp"

namespace jox::net {

bool header_has_token(const Headers& headers, std::string_view name, std::string_view token) {
    for (const auto& [field, value] : headers.fields()) {
        if (!Headers::iequals(field, name)) continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            auto comma = rest.find(',');
            if (Headers::iequals(frame::trim_blanks(rest.substr(0, comma)), token)) return true;
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return false;
}

bool wants_keep_alive(const Headers& headers, unsigned version) {
    // Tested first, so "close" wins when both options are sent; version 11 stands for HTTP/1.1.
    if (header_has_token(headers, "Connection", "close")) return false;
    return version >= 11 || header_has_token(headers, "Connection", "keep-alive");
}

}  // namespace jox::net
