#pragma once
// One HTTP/1.1 exchange over libcurl with the safe transfer options of checked_url.hpp.
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "frame/result.hpp"
#include "outbound/checked_url.hpp"

namespace jox::outbound {

struct TransferRequest {
    bool post = false;
    bool head = false;  // HEAD: the answer's status only
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // "User-Agent" included
    std::string body;                                          // sent by POST only
    TransferLimits limits;
    std::size_t max_body_bytes = 32u << 20;
    // Further transfer options (request signing, for one), set after the checked ones.
    std::function<Status(CURL*)> prepare;
};

struct TransferAnswer {
    long status = 0;
    std::string body;  // empty when the status is 400 or more (such bodies are not kept)
};

// Sends the request and reads the answer; an error means the exchange itself failed (address,
// connection, time limit, oversized answer), not an error status. `curl` is a fresh or reset handle;
// without one a handle is made for this request alone.
Result<TransferAnswer> perform_transfer(const TransferRequest& request, CURL* curl = nullptr);

}  // namespace jox::outbound
