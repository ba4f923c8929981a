#pragma once
// How large a request body each route takes. The listener refuses a larger body with 413 before it
// is read, so that no route holds more than it needs.
#include <cstddef>
#include <string_view>

#include "net/http_message.hpp"

namespace jox::web {

inline constexpr std::size_t kJsonBodyLimit = 1u << 20;        // every route unless its row says otherwise
inline constexpr std::size_t kKeyUploadBodyLimit = 64u << 10;  // a key file in a multipart form

struct BodyLimitRow {
    std::string_view method;
    std::string_view path;  // the route's full path, as the request names it
    std::size_t limit;
};

// The routes that take another size than kJsonBodyLimit.
inline constexpr BodyLimitRow kBodyLimits[] = {
    {"POST", "/api/v1/minerPool/upload_quv_key_auth", kKeyUploadBodyLimit},
};

// The body limit of a request, by its method and path (fits net::BodyLimit).
std::size_t body_limit_for(const net::Request& request);

}  // namespace jox::web
