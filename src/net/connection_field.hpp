#pragma once
// The Connection field of an HTTP/1.x request: its lines, however many, read as one list of options.
#include <string_view>

#include "net/http_message.hpp"

namespace jox::net {

// True when the comma-separated values of every `name` field together hold `token` (compared without
// regard to case).
bool header_has_token(const Headers& headers, std::string_view name, std::string_view token);

// Whether the connection stays open after this request's answer: HTTP/1.1 unless "close" is among the
// Connection options, HTTP/1.0 only when "keep-alive" is and "close" is not.
bool wants_keep_alive(const Headers& headers, unsigned version);

}  // namespace jox::net
