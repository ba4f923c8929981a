#include "net/h2c_upgrade.hpp"

#include "frame/utils.hpp"

#include <cstdint>

namespace jox::net {
namespace {

using frame::trim_blanks;

int base64url_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

}  // namespace

bool header_has_token(const Headers& headers, std::string_view name, std::string_view token) {
    for (const auto& [field, value] : headers.fields()) {
        if (!Headers::iequals(field, name)) continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            auto comma = rest.find(',');
            if (Headers::iequals(trim_blanks(rest.substr(0, comma)), token)) return true;
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return false;
}

std::optional<std::string> decode_base64url(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v = base64url_value(c);
        if (v < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

std::optional<std::string> h2c_upgrade_settings(const Request& request) {
    if (!header_has_token(request.headers, "Upgrade", "h2c")) return std::nullopt;
    if (!header_has_token(request.headers, "Connection", "HTTP2-Settings")) return std::nullopt;
    const std::string* settings = nullptr;
    for (const auto& [field, value] : request.headers.fields()) {
        if (!Headers::iequals(field, "HTTP2-Settings")) continue;
        if (settings) return std::nullopt;  // repeated
        settings = &value;
    }
    if (!settings) return std::nullopt;
    auto payload = decode_base64url(trim_blanks(*settings));
    if (!payload || payload->size() % 6 != 0) return std::nullopt;  // SETTINGS entries are 6 bytes each
    return payload;
}

}  // namespace jox::net
