/*
 * Wraps the outbound client in a plain function that shares its ownership. A null client is
 * accepted here and gives an error on each call instead.
 */
#include "chain/search_post.hpp"
#include "outbound/client.hpp"

namespace jox::chain {

HttpPost outbound_post(std::shared_ptr<outbound::Client> client) {
    return [client = std::move(client)](const std::string& uri, const PostRequest& request) -> Result<std::string> {
        if (!client) return make_error("no outbound HTTP client");
        outbound::RequestParams params;
        params.content_type = request.content_type;
        params.data = request.body;
        return client->post(uri, params);
    };
}

}  // namespace jox::chain
