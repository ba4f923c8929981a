// The gateway stand-in answers the endpoints JSON that the chain start-up reads.
#include <gtest/gtest.h>

#include "doubles/gateway/gateway_double.hpp"
#include "outbound/client.hpp"

namespace jox::test {
namespace {

outbound::Client client() {
    proto::ZConfig config;
    config.mutable_httpcliconfig()->set_timeout(5);
    return outbound::Client(config);
}

TEST(ChainGatewayDouble, AnswersTheEndpointsAndFailsOnRequest) {
    GatewayDouble gateway(
        {"http://127.0.0.1:4321", "http://127.0.0.1:5555/graphql", "http://127.0.0.1:4321/v1/chain", "abc123"});
    auto http = client();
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
    EXPECT_EQ(gateway.paths().size(), 2u);
}

}  // namespace
}  // namespace jox::test
