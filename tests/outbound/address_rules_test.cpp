// The addresses a miner's server never has, read from text and resolved, and the connection check that
// holds whatever a host name resolves to when the connection is made.
#include "outbound/address_rules.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

#include <gtest/gtest.h>

#include "doubles/http_double/http_double.hpp"
#include "outbound/checked_url.hpp"
#include "outbound/http_transfer.hpp"

namespace jox::outbound {
namespace {

bool forbidden(const std::string& text) {
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    if (::inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        return is_forbidden_address(reinterpret_cast<const sockaddr*>(&v4));
    }
    EXPECT_EQ(::inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr), 1) << text;
    v6.sin6_family = AF_INET6;
    return is_forbidden_address(reinterpret_cast<const sockaddr*>(&v6));
}

TEST(AddressRules, LinkLocalAndUnspecifiedAreForbidden) {
    struct Case {
        const char* address;
        bool forbidden;
    } cases[] = {
        {"169.254.169.254", true},
        {"169.254.0.0", true},
        {"169.254.255.255", true},
        {"0.0.0.0", true},
        {"fe80::1", true},
        {"febf::1", true},
        {"::", true},
        {"::ffff:169.254.1.1", true},
        {"::ffff:0.0.0.0", true},
        {"169.253.255.255", false},
        {"169.255.0.0", false},
        {"127.0.0.1", false},
        {"10.0.0.1", false},
        {"192.168.1.1", false},
        {"172.16.0.1", false},
        {"8.8.8.8", false},
        {"0.0.0.1", false},
        {"::1", false},
        {"fec0::1", false},
        {"fd00::1", false},
        {"::ffff:10.0.0.1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(forbidden(c.address), c.forbidden) << c.address;
}

TEST(AddressRules, HostsAreCheckedOnWhatTheyResolveTo) {
    for (const char* host : {"169.254.169.254", "0.0.0.0", "fe80::1", "::"}) {
        auto st = check_host_addresses(host);
        ASSERT_FALSE(st.ok()) << host;
        EXPECT_TRUE(st.error().is(ErrorKind::invalid_input)) << host;
        EXPECT_EQ(st.message(), "resolves to a link-local or unspecified address");
    }
    // The empty host and the one that cannot exist pass too: this check refuses forbidden
    // addresses, and a host that yields none is no reason to refuse. An ok here therefore does not
    // mean that the host can be reached.
    for (const char* host : {"127.0.0.1", "10.0.0.1", "::1", "localhost", "", "no such host!"})
        EXPECT_TRUE(check_host_addresses(host).ok()) << host;
}

// 0.0.0.0 reaches a listener on this machine; with the check on, the transfer never connects to it.
TEST(AddressRules, TransfersWithTheCheckNeverConnectToAForbiddenAddress) {
    test::HttpDouble server([](const test::HttpExchange&) { return test::HttpReply(200, "text/plain", "hello"); });
    const std::string port = std::to_string(server.port());
    TransferRequest request;
    request.url = "http://0.0.0.0:" + port + "/";
    request.limits.total = std::chrono::seconds(5);
    auto open = perform_transfer(request);
    ASSERT_TRUE(open.ok()) << open.message();  // without the check the address reaches the listener
    EXPECT_EQ(open->body, "hello");

    request.limits.refuse_forbidden_addresses = true;
    // A failed transfer might still have contacted the server, so the count of requests is
    // compared as well.
    const auto requests_before = server.requests().size();
    for (const std::string& url :
         {"http://0.0.0.0:" + port + "/", std::string("http://169.254.169.254/"), "http://[::]:" + port + "/"}) {
        request.url = url;
        EXPECT_FALSE(perform_transfer(request).ok()) << url;
    }
    EXPECT_EQ(server.requests().size(), requests_before);
    request.url = "http://127.0.0.1:" + port + "/";
    EXPECT_TRUE(perform_transfer(request).ok());  // loopback stays allowed
}

}  // namespace
}  // namespace jox::outbound
