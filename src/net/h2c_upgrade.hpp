#pragma once
// Recognises an HTTP/1.1 request that asks to switch to cleartext HTTP/2 ("Upgrade: h2c").
#include <optional>
#include <string>
#include <string_view>

#include "net/connection_field.hpp"
#include "net/http_message.hpp"

namespace jox::net {

// Decodes base64url without padding (padding is tolerated); nothing for a bad character.
std::optional<std::string> decode_base64url(std::string_view text);

// The decoded SETTINGS payload of an h2c upgrade request, or nothing when the request is not one
// (no "h2c" upgrade token, "Upgrade" or "HTTP2-Settings" missing from Connection, or not exactly one valid
// HTTP2-Settings header).
std::optional<std::string> h2c_upgrade_settings(const Request& request);

}  // namespace jox::net
