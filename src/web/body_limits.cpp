#include "web/body_limits.hpp"

namespace jox::web {

std::size_t body_limit_for(const net::Request& request) {
    std::string_view path = request.path();
    // The router redirects a path with a trailing slash to its route; the limit follows the route.
    if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    for (const auto& row : kBodyLimits)
        if (row.method == request.method && row.path == path) return row.limit;
    return kJsonBodyLimit;
}

}  // namespace jox::web
