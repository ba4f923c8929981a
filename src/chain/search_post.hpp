#pragma once
// How the chain-account object reaches the history indexer and the account lookup: a POST through the
// process's outbound HTTP client (status 400 or above already an error). A function, so that the
// object does not depend on how that client is built.
#include <functional>
#include <memory>
#include <string>

#include "frame/result.hpp"

namespace jox::outbound {
class Client;
}

namespace jox::chain {

struct PostRequest {
    std::string content_type;
    std::string body;
};

using HttpPost = std::function<Result<std::string>(const std::string& uri, const PostRequest& request)>;

// Posts through the shared outbound client.
HttpPost outbound_post(std::shared_ptr<outbound::Client> client);

}  // namespace jox::chain
