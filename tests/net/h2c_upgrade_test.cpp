// Recognising the h2c upgrade request.
#include "net/h2c_upgrade.hpp"

#include <gtest/gtest.h>

namespace jox::net {
namespace {

TEST(NetH2cUpgrade, DecodesBase64url) {
    // Twenty-four characters of six bits make 144 bits, so 18 bytes: room for three SETTINGS
    // entries of six bytes.
    EXPECT_EQ(decode_base64url("AAMAAABkAAQAoAAAAAIAAAAA").value().size(), 18u);
    // Three characters give 18 bits, two bytes and two spare bits, so missing padding is accepted.
    // The "-" and "_" stand where standard base64 has "+" and "/", which are refused below.
    EXPECT_EQ(decode_base64url("-_8").value(), std::string("\xfb\xff", 2));
    EXPECT_EQ(decode_base64url("aGk=").value(), "hi");
    EXPECT_FALSE(decode_base64url("a+b/").has_value());
    // A lone character carries six bits, too few for one byte.
    EXPECT_FALSE(decode_base64url("a").has_value());
}

// An empty `settings` leaves the HTTP2-Settings field out altogether instead of adding an empty
// one.
Request upgrade_request(std::string connection, std::string upgrade, std::string settings) {
    Request request;
    request.method = "GET";
    request.target = "/";
    request.headers.add("Connection", std::move(connection));
    request.headers.add("Upgrade", std::move(upgrade));
    if (!settings.empty()) request.headers.add("HTTP2-Settings", std::move(settings));
    return request;
}

TEST(NetH2cUpgrade, RecognisesTheUpgradeRequest) {
    EXPECT_TRUE(h2c_upgrade_settings(upgrade_request("Upgrade, HTTP2-Settings", "h2c", "AAMAAABkAAQAoAAAAAIAAAAA")));
    // Differs from the next case only in the missing settings field, so that alone causes the
    // refusal; the letter case and the extra "websocket" do not matter.
    EXPECT_TRUE(h2c_upgrade_settings(upgrade_request("upgrade,http2-settings", "websocket, H2C", "")) == std::nullopt);
    EXPECT_TRUE(h2c_upgrade_settings(upgrade_request("upgrade,http2-settings", "websocket, H2C", "AAMAAABk")));
    EXPECT_FALSE(h2c_upgrade_settings(upgrade_request("Upgrade", "h2c", "AAMAAABk")));
    EXPECT_FALSE(h2c_upgrade_settings(upgrade_request("Upgrade, HTTP2-Settings", "h2", "AAMAAABk")));
    EXPECT_FALSE(h2c_upgrade_settings(upgrade_request("Upgrade, HTTP2-Settings", "h2c", "AAMAAA")));  // not 6n bytes
    EXPECT_FALSE(h2c_upgrade_settings(upgrade_request("Upgrade, HTTP2-Settings", "h2c", "not base64!")));
    // The Connection options may be spread over several lines, and both must be there.
    auto split = upgrade_request("Upgrade", "h2c", "AAMAAABk");
    split.headers.add("Connection", "HTTP2-Settings");
    EXPECT_TRUE(h2c_upgrade_settings(split));
    EXPECT_FALSE(h2c_upgrade_settings(upgrade_request("HTTP2-Settings", "h2c", "AAMAAABk")));
    EXPECT_FALSE(h2c_upgrade_settings(upgrade_request("keep-alive", "h2c", "AAMAAABk")));
    // A second settings field is refused even though both are valid and equal.
    auto twice = upgrade_request("Upgrade, HTTP2-Settings", "h2c", "AAMAAABk");
    twice.headers.add("HTTP2-Settings", "AAMAAABk");
    EXPECT_FALSE(h2c_upgrade_settings(twice));
}

}  // namespace
}  // namespace jox::net
