/*
 * Builds the answer to a refused request, choosing its form by path prefix.
 */
#include "web/refusal.hpp"

#include <string>

#include "web/response.hpp"

namespace jox::web {

net::Response refusal_answer(const net::Request& request, int status, std::string_view text) {
    // The prefix includes its closing slash: "/api" itself gets plain text, "/api/v1" the
    // envelope.
    if (!request.path().starts_with("/api/")) return net::plain_refusal(status, text);
    net::Response response;
    response.status = status;
    response.headers.add("Content-Type", std::string(kJsonContentType));
    if (status == 503) response.headers.add("Retry-After", "1");
    response.body = envelope_body(status, text, nullptr);
    return response;
}

}  // namespace jox::web
