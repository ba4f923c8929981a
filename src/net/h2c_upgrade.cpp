/*
 * Decides whether a request asks for h2c by passing it through a chain of tests, cheapest first,
 * and decodes its settings only at the end. An ordinary request leaves at the first test.
 */
#include "net/h2c_upgrade.hpp"

#include <cstdint>

#include "frame/base64.hpp"
#include "frame/utils.hpp"

namespace jox::net {
namespace {

using frame::trim_blanks;

}  // namespace

std::optional<std::string> decode_base64url(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    return base64url_decode(text);
}

std::optional<std::string> h2c_upgrade_settings(const Request& request) {
    if (!header_has_token(request.headers, "Upgrade", "h2c")) return std::nullopt;
    // Both are connection options, in one Connection line or spread over several.
    if (!header_has_token(request.headers, "Connection", "Upgrade")) return std::nullopt;
    if (!header_has_token(request.headers, "Connection", "HTTP2-Settings")) return std::nullopt;
    const std::string* settings = nullptr;
    for (const auto& [field, value] : request.headers.fields()) {
        if (!Headers::iequals(field, "HTTP2-Settings")) continue;
        // A second field makes the request ambiguous, so neither value is used.
        if (settings) return std::nullopt;  // repeated
        settings = &value;
    }
    if (!settings) return std::nullopt;
    auto payload = decode_base64url(trim_blanks(*settings));
    // An empty value passes, since 0 % 6 is 0: the result is then an engaged, empty string,
    // distinct from nullopt.
    if (!payload || payload->size() % 6 != 0) return std::nullopt;  // SETTINGS entries are 6 bytes each
    return payload;
}

}  // namespace jox::net
