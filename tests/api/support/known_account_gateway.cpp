/*
 * Plays a chain gateway on loopback so that route tests can look up accounts over real HTTP. The
 * HTTP double hands each request to answer(), and pool_account() builds an account object whose
 * gateway link points at that double.
 */
#include "api/support/known_account_gateway.hpp"

#include <vector>

#include "chain/node_client.hpp"
#include "chain/search_post.hpp"
#include "frame/json.hpp"
#include "outbound/client.hpp"

namespace jox::testing {

// known_ is declared before gateway_, so the name is set before the double can call answer().
KnownAccountGateway::KnownAccountGateway(std::string known_account)
    : known_(std::move(known_account)), gateway_([this](const test::HttpExchange& r) { return answer(r); }) {}

// Another path or a body that is not JSON gets 404, and a name other than known_ gets 500.
test::HttpReply KnownAccountGateway::answer(const test::HttpExchange& request) const {
    auto body = SortedJson::parse(request.body, nullptr, false);
    if (request.target != "/v1/chain/get_account" || body.is_discarded()) return test::bare_reply(404, "");
    if (body["account_name"] != known_) return test::bare_reply(500, R"({"code":500})");
    SortedJson account{
        {"account_name", known_}, {"head_block_num", 7}, {"privileged", false}, {"permissions", SortedJson::array()}};
    return test::bare_reply(200, account.dump());
}

std::shared_ptr<const chain::AccountInfo> KnownAccountGateway::pool_account() const {
    proto::ZConfig config;
    config.mutable_httpcliconfig()->set_timeout(3);
    auto client = std::make_shared<outbound::Client>(config);
    chain::ServerLink link{chain::outbound_post(client), chain::GatewayClient{"", gateway_.url("/v1/chain")}};
    auto node = std::make_shared<chain::NodeClient>("http://127.0.0.1:1", std::vector<chain::PrivateKey>{},
                                                    chain::TransportLimits{}, chain::system_now);
    return std::make_shared<chain::AccountInfo>("mypool", node, link, "");
}

}  // namespace jox::testing
