#pragma once
// The chain node's HTTP transport: one POST per call on a fresh connection, time limits, verified TLS.
#include <chrono>
#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace jox::chain {

struct TransportLimits {
    std::chrono::milliseconds connect{30'000};  // TCP and TLS handshake together
    std::chrono::milliseconds total{60'000};    // whole request, so that a silent node cannot hold a caller
};

struct HttpAnswer {
    long status = 0;
    std::string body;
};

// POSTs `body` to `url` (http or https only; no redirects; proxy from the environment). Any status is
// an answer; only a failed exchange is an error, whose NodeFault says whether the request may have reached
// the peer (no_answer) or surely did not (unreachable).
Result<HttpAnswer> http_post(const std::string& url, std::string_view content_type, const std::string& body,
                             const TransportLimits& limits);

}  // namespace jox::chain
