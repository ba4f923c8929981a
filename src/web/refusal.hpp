#pragma once
// The form of the listener's own refusals (400, 408, 413, 431, 501, 503) on this service's paths.
#include <string_view>

#include "net/server.hpp"

namespace jox::web {

// Fits net::RefusalAnswer: in the response envelope on API paths ("/api/..."), with the status as its
// code and `text` as its message; the listener's plain text elsewhere. A 503 carries a Retry-After.
net::Response refusal_answer(const net::Request& request, int status, std::string_view text);

}  // namespace jox::web
