// The gateway stand-in answers the endpoints JSON that the chain start-up reads.
#include <gtest/gtest.h>

#include "doubles/chain_node/chain_node_double.hpp"
#include "doubles/gateway/gateway_double.hpp"
#include "outbound/client.hpp"

namespace jox::test {
namespace {

// The five-second limit keeps a double that fails to answer from blocking the test for long.
outbound::Client client() {
    proto::ZConfig config;
    config.mutable_httpcliconfig()->set_timeout(5);
    return outbound::Client(config);
}

TEST(ChainGatewayDouble, AnswersTheEndpointsAndFailsOnRequest) {
    GatewayDouble gateway(
        {"http://127.0.0.1:4321", "http://127.0.0.1:5555/graphql", "http://127.0.0.1:4321/v1/chain", "abc123"});
    auto http = client();
    // The failure is used up by one request: the first call gets the 500, and the identical second
    // call gets the endpoints.
    gateway.fail_next(1, {500, "text/plain", "busy", {}});
    EXPECT_FALSE(http.get_json(gateway.url() + "/api/v1/gateway").ok());
    auto answer = http.get_json(gateway.url() + "/api/v1/gateway");
    ASSERT_TRUE(answer.ok()) << answer.message();
    const auto& c = (*answer)["client"];
    EXPECT_EQ(c["searchApi"], "http://127.0.0.1:5555/graphql");
    EXPECT_EQ(c["infoApi"], "http://127.0.0.1:4321/v1/chain");
    EXPECT_EQ(c["hostname"], "http://127.0.0.1");
    EXPECT_EQ(c["port"], 4321);
    EXPECT_EQ(c["chainId"], "abc123");
    // The request answered with 500 is recorded too, hence two paths.
    EXPECT_EQ(gateway.paths().size(), 2u);
}

TEST(ChainNodeDouble, AnswersGetInfoByGetWithLargeNumbersAsTexts) {
    ChainNodeDouble node;
    auto http = client();
    auto info = http.get_json(node.url() + "/v1/chain/get_info");
    ASSERT_TRUE(info.ok()) << info.message();
    EXPECT_EQ((*info)["chain_id"], node.chain_id());
    EXPECT_EQ((*info)["head_block_num"], node.head_block_num());
    // Readers have to accept a text for this number, unlike the numeric port in the gateway's
    // answer.
    EXPECT_TRUE((*info)["total_cpu_weight"].is_string());
    // The same GET that works for get_info is not answered with JSON for table rows.
    EXPECT_FALSE(http.get_json(node.url() + "/v1/chain/get_table_rows").ok());
}

}  // namespace
}  // namespace jox::test
