#include "api/account/chain_account_lookup.hpp"

#include "api/account/account_handlers.hpp"

#include <gtest/gtest.h>

#include "chain/account_info.hpp"

namespace jox::api::account {
namespace {

TEST(ChainAccountLookup, NoLoadedPoolAccountIsNoProof) {
    chain::replace_account(nullptr);
    auto found = look_up_chain_account("anyname");
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.message(), "no pool account is loaded");
}

TEST(AccountId, PathParameterReadsAsDecimalOrZero) {
    struct Case {
        const char* text;
        int64_t id;
    } cases[] = {{"7", 7}, {"+7", 7}, {"-3", -3}, {"007", 7}, {"info", 0}, {"", 0}, {"7x", 0},
                 {"99999999999999999999", 0}, {" 7", 0}};
    for (const auto& c : cases) EXPECT_EQ(parse_account_id(c.text), c.id) << c.text;
}

}  // namespace
}  // namespace jox::api::account

#include <nlohmann/json.hpp>

#include "chain/node_client.hpp"
#include "chain/search_post.hpp"
#include "outbound/client.hpp"
#include "doubles/http_double/http_double.hpp"

namespace jox::api::account {
namespace {

// A loaded pool account whose account lookup goes through the outbound client to a loopback gateway.
TEST(ChainAccountLookup, AsksTheGatewayThroughTheLoadedPoolAccount) {
    test::HttpDouble gateway([](const test::HttpExchange& r) {
        auto body = nlohmann::json::parse(r.body, nullptr, false);
        if (r.target != "/v1/chain/get_account" || body.is_discarded()) return test::bare_reply(404, "");
        if (body["account_name"] != "poolminer12") return test::bare_reply(500, R"({"code":500})");
        return test::bare_reply(200, R"({"account_name":"poolminer12","head_block_num":7,"privileged":false,)"
                                     R"("permissions":[]})");
    });
    proto::ZConfig config;
    config.mutable_httpcliconfig()->set_timeout(3);
    auto client = std::make_shared<outbound::Client>(config);
    chain::ServerLink link{chain::outbound_post(client), chain::GatewayClient{"", gateway.url("/v1/chain")}};
    auto node = std::make_shared<chain::NodeClient>("http://127.0.0.1:1", std::vector<chain::PrivateKey>{},
                                                    chain::TransportLimits{}, chain::system_now);
    chain::replace_account(std::make_shared<chain::AccountInfo>("mypool", node, link, ""));

    EXPECT_TRUE(look_up_chain_account("poolminer12").ok());
    EXPECT_FALSE(look_up_chain_account("nosuchname").ok());
    EXPECT_EQ(gateway.requests().size(), 2u);
    chain::replace_account(nullptr);
}

}  // namespace
}  // namespace jox::api::account
