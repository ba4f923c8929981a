/*
 * Checks how a timeout is picked for an outbound request and which URLs the parser lets through.
 * The two halves meet in the parsed URL: timeout_for takes only what parse_http_url has accepted,
 * so the timeout cases parse first and stop on a refusal. An exact URL entry wins over a host
 * entry, and the configured default covers the rest.
 */
#include "outbound/timeout_table.hpp"

#include <gtest/gtest.h>

#include "outbound/checked_url.hpp"

namespace jox::outbound {
namespace {

// The URL match leaves the query out, so ?x=1 still gives 5 seconds, but it includes scheme and
// path: https on indexer.example:8080 falls back to the host's 12. Host text is compared with its
// port, so the same name without :8080 gets the default 30.
TEST(TimeoutTable, UrlOverrideThenHostOverrideThenDefault) {
    proto::HttpCliConfig config;
    config.set_timeout(30);
    auto add_host = [&](const std::string& host, uint64_t t) {
        auto* h = config.add_host();
        h->set_host(host);
        h->mutable_cfg()->set_timeout(t);
    };
    auto add_url = [&](const std::string& uri, uint64_t t) {
        auto* u = config.add_url();
        u->set_uri(uri);
        u->mutable_cfg()->set_timeout(t);
    };
    add_host("indexer.example:8080", 12);
    add_host("gateway.example", 11);
    add_host("gateway.example", 13);  // a later entry replaces an earlier one
    add_url("http://indexer.example:8080/graphql", 5);
    add_url("https://gateway.example/v1/chain/get_info", 6);
    TimeoutTable table(config);
    struct Case {
        const char* url;
        int64_t seconds;
    } cases[] = {
        {"http://indexer.example:8080/graphql", 5},
        {"http://indexer.example:8080/graphql?x=1", 5},
        {"http://indexer.example:8080/other", 12},
        {"http://indexer.example/graphql", 30},        // another host text (no port)
        {"https://indexer.example:8080/graphql", 12},  // another scheme: no URL match
        {"https://gateway.example/v1/chain/get_info", 6},
        {"https://gateway.example/v1/chain/push", 13},
        {"https://elsewhere.example/", 30},
    };
    for (const auto& c : cases) {
        auto parsed = parse_http_url(c.url);
        ASSERT_TRUE(parsed.ok()) << c.url;
        EXPECT_EQ(table.timeout_for(*parsed).count(), c.seconds) << c.url;
    }
}

TEST(CheckedUrl, ParsesHttpAndRefusesOtherSchemes) {
    struct Case {
        const char* url;
        bool ok;
        const char* host_port;
        const char* path;
    } cases[] = {
        {"http://a.example/x?y=1", true, "a.example", "/x"},
        {"HTTPS://A.example:8443", true, "A.example:8443", "/"},
        {"http://[::1]:81/p", true, "[::1]:81", "/p"},
        {"ftp://a.example/", false, "", ""},
        {"file:///etc/passwd", false, "", ""},
        {"javascript:alert(1)", false, "", ""},
        {"", false, "", ""},
        {"a.example/x", false, "", ""},
    };
    for (const auto& c : cases) {
        auto parsed = parse_http_url(c.url);
        EXPECT_EQ(parsed.ok(), c.ok) << c.url;
        // The parts are read only when parsing succeeded, since a refused URL has no value to look
        // into. An accepted URL without a path gets "/", and the host keeps its letter case and
        // port while the scheme may be upper case.
        if (parsed.ok() && c.ok) {
            EXPECT_EQ(parsed->host_port(), c.host_port) << c.url;
            EXPECT_EQ(parsed->path, c.path) << c.url;
        }
    }
}

}  // namespace
}  // namespace jox::outbound
