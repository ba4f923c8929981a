/*
 * Drives Client against loopback servers and checks both what the caller gets back and what the
 * server saw. A typical test builds a configuration, starts a double with a canned answer, makes a
 * few calls, then compares the returned value or error text with the requests and connections the
 * double recorded. The connection count tells a call refused locally from one that reached the
 * network. Chosen timeouts are read from the x1-timeout request header, in microseconds, so
 * checking them needs no waiting. The breaker's sleep window runs on a fake clock for the same
 * reason.
 */
#include "outbound/client.hpp"

#include <atomic>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "doubles/http_double/http_double.hpp"

namespace jox::outbound {
namespace {

using test::HttpDouble;
using test::HttpExchange;
using test::HttpReply;

// Sets only the default timeout, in seconds; tests meet it again as microseconds in x1-timeout, so
// 7 becomes 7000000. Host, URL and breaker settings keep their protobuf defaults until a test adds
// them.
proto::ZConfig config_with_timeout(uint64_t seconds) {
    proto::ZConfig config;
    config.mutable_httpcliconfig()->set_timeout(seconds);
    return config;
}

// The body is valid JSON, so one handler serves tests of both get and get_json.
HttpReply ok_json(const HttpExchange&) { return test::bare_reply(200, R"({"ok":true})"); }

TEST(OutboundClient, ZeroDefaultTimeoutIsAConfigurationError) {
    // An untouched message reads as timeout 0, which counts as not configured.
    proto::ZConfig config;
    auto made = Client::create(config);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.message(), "must config http timeout");
    // A constructor has no result to return, so the same error must come out of the first call
    // instead. The exact message shows that the configuration check decided the outcome, not a
    // failed connection to port 1.
    Client client(config);
    auto got = client.get("http://127.0.0.1:1/");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.message(), "must config http timeout");
}

TEST(OutboundClient, GetSendsItsOwnHeadersAndNoContentType) {
    HttpDouble server(ok_json, test::ConnectionUse::one_request);
    Client client(config_with_timeout(7));
    RequestParams params;
    // Set although a GET has no body to describe: the client must leave it out, as the has_header
    // check below confirms.
    params.content_type = "application/graphql";
    params.real_ip = "203.0.113.9";
    auto got = client.get_json(server.url("/v1/info?x=1"), params);
    ASSERT_TRUE(got.ok()) << got.message();
    EXPECT_EQ((*got)["ok"], true);
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    const auto& r = seen[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/v1/info?x=1");
    EXPECT_FALSE(r.has_header("content-type"));
    // The trailing space is part of the expected value.
    EXPECT_EQ(r.headers.at("user-agent"), "Agent ");
    EXPECT_EQ(r.headers.at("x1-user"), "id");
    // 7 s times 1000000 microseconds.
    EXPECT_EQ(r.headers.at("x1-timeout"), "7000000");
    EXPECT_EQ(r.headers.at("x1-remote_ip"), "203.0.113.9");
}

TEST(OutboundClient, PostSendsBodyAndContentTypeWithoutRemoteIpWhenUnset) {
    HttpDouble server(ok_json, test::ConnectionUse::one_request);
    Client client(config_with_timeout(3));
    RequestParams params;
    params.content_type = "application/graphql";
    params.data = "{ orders { id } }";
    auto got = client.post(server.url("/graphql"), params);
    ASSERT_TRUE(got.ok()) << got.message();
    // post hands back the raw body text, so this compares with a string and not with parsed JSON.
    EXPECT_EQ(*got, R"({"ok":true})");
    auto r = server.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, "{ orders { id } }");
    EXPECT_EQ(r.headers.at("content-type"), "application/graphql");
    // real_ip was left unset, so the header must be missing altogether and not merely empty.
    EXPECT_FALSE(r.has_header("x1-remote_ip"));
    // In HTTP, an Expect header announces that the client wants an interim answer before it sends
    // the body; the body must go out without that exchange.
    EXPECT_FALSE(r.has_header("expect"));
}

TEST(OutboundClient, CallerDeadlineShortensTheTimeout) {
    HttpDouble server(ok_json, test::ConnectionUse::one_request);
    Client client(config_with_timeout(10));
    RequestParams params;
    // The caller allows 5 s and the configuration 10 s, so the smaller value has to win.
    params.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    ASSERT_TRUE(client.get(server.url("/"), params).ok());
    long sent = std::stol(server.requests().at(0).headers.at("x1-timeout"));
    // Some time passes between setting the deadline and writing the header, so only a range can be
    // checked: at most the full 5 s, and above 4 s as long as the call gets going within a second.
    EXPECT_LE(sent, 5000000);
    EXPECT_GT(sent, 4000000);
}

TEST(OutboundClient, PassedDeadlineFailsWithoutSending) {
    HttpDouble server(ok_json, test::ConnectionUse::one_request);
    Client client(config_with_timeout(10));
    RequestParams params;
    // Already a second in the past, so no time is left whatever the configured 10 s would allow.
    params.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    auto got = client.get(server.url("/a"), params);
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.message().find("deadline exceeded"), std::string::npos);
    // The call must give up before connecting, not after.
    EXPECT_EQ(server.connections(), 0u);
}

TEST(OutboundClient, PerUrlOverrideBeatsPerHostOverride) {
    HttpDouble server(ok_json, test::ConnectionUse::one_request);
    // Three levels of timeout are in play: 9 s by default, 4 s for this host and 2 s for one URL.
    // As the values differ, the header shows which level was chosen.
    auto config = config_with_timeout(9);
    auto* host = config.mutable_httpcliconfig()->add_host();
    // The host entry is matched with its port included.
    host->set_host("127.0.0.1:" + std::to_string(server.port()));
    host->mutable_cfg()->set_timeout(4);
    auto* url = config.mutable_httpcliconfig()->add_url();
    url->set_uri(server.url("/fast"));
    url->mutable_cfg()->set_timeout(2);
    Client client(config);
    // The URL entry for /fast also covers /fast?q=1, so the query does not take part in the match
    // and both give 2 s. /other has no URL entry and falls back to the host's 4 s; the 9 s default
    // is not expected, since every call goes to that host.
    struct Case {
        std::string path;
        std::string micros;
    } cases[] = {{"/fast", "2000000"}, {"/fast?q=1", "2000000"}, {"/other", "4000000"}};
    for (const auto& c : cases) ASSERT_TRUE(client.get(server.url(c.path)).ok()) << c.path;
    auto seen = server.requests();
    // Must hold before the loop indexes seen. The calls run one after another, so request i
    // belongs to case i.
    ASSERT_EQ(seen.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(seen[i].headers.at("x1-timeout"), cases[i].micros) << cases[i].path;
}

TEST(OutboundClient, ZeroOverrideFailsAtOnceWithoutSending) {
    HttpDouble server(ok_json, test::ConnectionUse::one_request);
    auto config = config_with_timeout(5);
    auto* url = config.mutable_httpcliconfig()->add_url();
    url->set_uri(server.url("/off"));
    // Unlike a zero default, an explicit zero on one URL does not make the configuration invalid;
    // it leaves requests to that URL no time at all.
    url->mutable_cfg()->set_timeout(0);
    Client client(config);
    auto got = client.get(server.url("/off"));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.message(), "host:127.0.0.1:" + std::to_string(server.port()) + ",url:" + server.url("/off") +
                                 ": context deadline exceeded");
    EXPECT_EQ(server.connections(), 0u);
    // Other paths still use the 5 s default, so the zero entry does not disable the whole client.
    EXPECT_TRUE(client.get(server.url("/on")).ok());
}

TEST(OutboundClient, ErrorStatusIsAnErrorWithHostAndRequestText) {
    // The body is valid JSON, so get_json can fail here only because of the status.
    HttpDouble server([](const HttpExchange&) { return test::bare_reply(404, R"({"ok":true})"); },
                      test::ConnectionUse::one_request);
    Client client(config_with_timeout(3));
    std::string host = "127.0.0.1:" + std::to_string(server.port());
    auto got = client.get_json(server.url("/missing?id=3"));
    ASSERT_FALSE(got.ok());
    // The two methods describe the request differently: GET quotes the full URL with its query,
    // while POST below gives the path followed by a question mark even when there is no query.
    EXPECT_EQ(got.message(), "incorrect http status:404 host:" + host + ",url:" + server.url("/missing?id=3"));
    auto posted = client.post(server.url("/p"), RequestParams{});
    ASSERT_FALSE(posted.ok());
    EXPECT_EQ(posted.message(), "incorrect http status:404 host:" + host + ",url:/p?");
}

TEST(OutboundClient, EmptyBodyIsADecodingErrorOnlyWhenJsonIsWanted) {
    HttpDouble server([](const HttpExchange&) { return test::bare_reply(200, ""); }, test::ConnectionUse::one_request);
    Client client(config_with_timeout(3));
    // Without decoding, an empty body is a success with an empty string.
    auto raw = client.get(server.url("/e"));
    ASSERT_TRUE(raw.ok()) << raw.message();
    EXPECT_EQ(*raw, "");
    auto decoded = client.get_json(server.url("/e"));
    ASSERT_FALSE(decoded.ok());
    // rfind with start position 0 is a prefix test: it gives 0 only if the message begins with
    // this text. The decoder's own wording after the prefix is left open.
    EXPECT_EQ(decoded.message().rfind("host:127.0.0.1:" + std::to_string(server.port()) + ",url:", 0), 0u);
}

TEST(OutboundClient, OversizedAnswerIsRefused) {
    HttpDouble server([](const HttpExchange&) { return test::bare_reply(200, std::string(5000, 'x')); },
                      test::ConnectionUse::one_request);
    ClientOptions options;
    // The answer is 5000 bytes, five times this limit.
    options.max_body_bytes = 1000;
    Client client(config_with_timeout(3), options);
    auto got = client.get(server.url("/big"));
    ASSERT_FALSE(got.ok());
    // The message quotes the configured limit, not the size of the answer.
    EXPECT_NE(got.message().find("answer larger than 1000 bytes"), std::string::npos) << got.message();
}

TEST(OutboundClient, RedirectIsNotFollowed) {
    // Atomic because the handler may run on another thread than the one that reads the count.
    std::atomic<int> target_hits{0};
    HttpDouble server(
        [&](const HttpExchange& r) {
            if (r.target == "/target") {
                ++target_hits;
                return test::bare_reply(200, "target");
            }
            return test::bare_reply(302, "moved", {{"Location", "/target"}});
        },
        test::ConnectionUse::one_request);
    Client client(config_with_timeout(3));
    auto got = client.get(server.url("/start"));
    // A 302 counts as a success and its own body is returned. Following the redirect would give
    // "target" and one hit instead.
    ASSERT_TRUE(got.ok()) << got.message();
    EXPECT_EQ(*got, "moved");
    EXPECT_EQ(target_hits.load(), 0);
}

TEST(OutboundClient, SlowServerTimesOut) {
    HttpDouble server(
        [](const HttpExchange&) {
            HttpReply a = test::bare_reply(200, "late");
            // Three times the client's 1 s timeout, so the answer cannot arrive in time.
            a.delay = std::chrono::milliseconds(3000);
            return a;
        },
        test::ConnectionUse::one_request);
    Client client(config_with_timeout(1));
    auto got = client.get(server.url("/slow"));
    ASSERT_FALSE(got.ok());
    // Only the prefix is fixed; the reason after the colon comes from the failed transfer and is
    // printed if the check fails.
    EXPECT_EQ(got.message().rfind(
                  "host:127.0.0.1:" + std::to_string(server.port()) + ",url:" + server.url("/slow") + ": ", 0),
              0u)
        << got.message();
}

TEST(OutboundClient, OnlyHttpAndHttpsAreAccepted) {
    Client client(config_with_timeout(3));
    // Three foreign schemes and a text with no scheme at all.
    for (std::string uri : {"ftp://127.0.0.1/x", "file:///etc/passwd", "gopher://127.0.0.1/", "not a url"}) {
        auto got = client.get(uri);
        ASSERT_FALSE(got.ok()) << uri;
        // The prefix names the method and the address as the caller gave it, unlike the
        // host:...,url: form used for failed transfers.
        EXPECT_EQ(got.message().rfind("method:GET,uri:" + uri + ": ", 0), 0u) << got.message();
    }
}

TEST(OutboundClient, ProxyFromTheEnvironmentIsIgnored) {
    // Nothing listens on this port, so a client that obeyed the variables could not connect. They
    // are set before the client is built, so reading them at construction or at call time would
    // both show up as a failure.
    std::string proxy = "http://127.0.0.1:" + std::to_string(test::unused_port());
    ::setenv("http_proxy", proxy.c_str(), 1);
    ::setenv("HTTP_PROXY", proxy.c_str(), 1);
    ::setenv("ALL_PROXY", proxy.c_str(), 1);
    HttpDouble server(ok_json, test::ConnectionUse::one_request);
    Client client(config_with_timeout(3));
    auto got = client.get(server.url("/direct"));
    EXPECT_TRUE(got.ok()) << got.message();
}

// A fake clock for the breaker's sleep window.
struct FakeClock {
    // Shared because the closure from clock() keeps its own pointer: the counter outlives the
    // FakeClock if needed, and a breaker built earlier still sees later advances.
    std::shared_ptr<std::atomic<int64_t>> ms = std::make_shared<std::atomic<int64_t>>(0);
    CircuitBreaker::Clock clock() const {
        auto p = ms;
        return [p] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(p->load())); };
    }
    // Const because it changes the counter behind the pointer, not the pointer. Time moves only
    // here.
    void advance(int64_t by) const { *ms += by; }
};

TEST(OutboundClient, BreakerOpensOnFailuresFailsFastAndClosesAfterTrials) {
    std::atomic<bool> healthy{false};
    HttpDouble server(
        [&](const HttpExchange&) {
            HttpReply a = test::bare_reply(200, "{}");
            // A dropped connection counts as a failure for the breaker, whereas an error status
            // does not.
            a.drop = !healthy.load();
            return a;
        },
        test::ConnectionUse::one_request);
    auto config = config_with_timeout(3);
    // Three failures open the circuit, it stays open for 2 s, and two successful trials close it.
    config.mutable_circuitconfig()->set_circuitopenthreshold(3);
    config.mutable_circuitconfig()->set_circuitclosesleepwindows(2);
    config.mutable_circuitconfig()->set_circuitcloserequiredcount(2);
    config.mutable_circuitconfig()->set_breakername("test");
    FakeClock fake;
    ClientOptions options;
    options.breaker_clock = fake.clock();
    Client client(config, options);

    for (int i = 0; i < 3; ++i) EXPECT_FALSE(client.get(server.url("/x")).ok());
    EXPECT_EQ(client.breaker_state(), CircuitBreaker::State::open);
    // Taken while the circuit is open; an unchanged count after the next call proves that it was
    // refused without connecting.
    std::size_t before = server.connections();
    auto refused = client.get(server.url("/x"));
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.message().find("circuit test is open"), std::string::npos) << refused.message();
    EXPECT_EQ(server.connections(), before);

    // Advancing by exactly the 2 s window is enough, and breaker_state reports half open before
    // any further call is made.
    fake.advance(2000);
    EXPECT_EQ(client.breaker_state(), CircuitBreaker::State::half_open);
    EXPECT_FALSE(client.get(server.url("/x")).ok());  // failed trial: open again
    EXPECT_EQ(client.breaker_state(), CircuitBreaker::State::open);

    // The failed trial started a new window at fake time 2000, so half open comes back at 4000.
    fake.advance(2000);
    healthy = true;
    EXPECT_TRUE(client.get(server.url("/x")).ok());
    // One of the two required successes is in, so the circuit is not closed yet.
    EXPECT_EQ(client.breaker_state(), CircuitBreaker::State::half_open);
    EXPECT_TRUE(client.get(server.url("/x")).ok());
    EXPECT_EQ(client.breaker_state(), CircuitBreaker::State::closed);
}

TEST(OutboundClient, ClosedPortOpensTheBreaker) {
    auto config = config_with_timeout(2);
    config.mutable_circuitconfig()->set_circuitopenthreshold(2);
    Client client(config);
    // A refused connection has to count as a failure just as a dropped one does.
    std::string url = "http://127.0.0.1:" + std::to_string(test::unused_port()) + "/";
    EXPECT_FALSE(client.get(url).ok());
    EXPECT_FALSE(client.get(url).ok());
    EXPECT_EQ(client.breaker_state(), CircuitBreaker::State::open);
}

TEST(OutboundClient, ErrorStatusesDoNotOpenTheBreaker) {
    HttpDouble server([](const HttpExchange&) { return test::bare_reply(500, "no"); },
                      test::ConnectionUse::one_request);
    auto config = config_with_timeout(3);
    config.mutable_circuitconfig()->set_circuitopenthreshold(2);
    Client client(config);
    // Four calls is twice the threshold, so counting a 500 as a breaker failure would have opened
    // the circuit halfway.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(client.get(server.url("/e")).ok());
    EXPECT_EQ(client.breaker_state(), CircuitBreaker::State::closed);
    // Each call had its own connection, so four connections show that the last call was still
    // sent.
    EXPECT_EQ(server.connections(), 4u);
}

TEST(OutboundClient, ConcurrentCallersShareOneClient) {
    HttpDouble server(ok_json, test::ConnectionUse::one_request);
    Client client(config_with_timeout(5));
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i)
                if (client.get_json(server.url("/c")).ok()) ++ok;
        });
    for (auto& t : threads) t.join();
    // 8 threads times 10 calls. The joins above ensure that all increments are in before the count
    // is read.
    EXPECT_EQ(ok.load(), 80);
    EXPECT_EQ(client.breaker_state(), CircuitBreaker::State::closed);
}

}  // namespace
}  // namespace jox::outbound

#include "outbound/stub_tls_server.hpp"

namespace jox::outbound {
namespace {

TEST(OutboundClient, CertificatesAreVerified) {
    test::StubTlsServer server(R"({"secure":true})");
    // The server makes its certificate with the openssl program; if that fails, there is nothing
    // to connect to and the test stops here.
    ASSERT_TRUE(server.ready());
    // No ca_file is given, so the self-signed certificate has no trusted issuer and the handshake
    // must fail.
    Client untrusting(config_with_timeout(3));
    auto refused = untrusting.get_json(server.url("/info"));
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.message().find("host:127.0.0.1:" + std::to_string(server.port())), std::string::npos);

    ClientOptions options;
    // The only difference from the first client, so success now comes from trusting this
    // certificate.
    options.ca_file = server.cert_file();
    Client trusting(config_with_timeout(3), options);
    auto answered = trusting.get_json(server.url("/info"));
    ASSERT_TRUE(answered.ok()) << answered.message();
    EXPECT_EQ((*answered)["secure"], true);
}

}  // namespace
}  // namespace jox::outbound

#include <filesystem>
#include <fstream>

#include "config/pool_config.hpp"

namespace jox::outbound {
namespace {

TEST(OutboundClient, ReadsItsSettingsFromTheConfigurationFile) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's directory.
    fs::path root = fs::temp_directory_path() / ("jox_outbound_cfg_" + std::to_string(::getpid()));
    // Opening an ofstream does not create missing directories, so they have to exist first.
    fs::create_directories(root / "app" / "config");
    ::setenv("JOX_MANAGE_ROOT", root.c_str(), 1);
    // Started before the file is written, because the URL entry contains the port.
    HttpDouble server(ok_json, test::ConnectionUse::one_request);
    {
        // The inner scope closes the stream, which flushes the file before the client reads it.
        std::ofstream out(config::config_json_path());
        out << R"({"httpCliConfig":{"timeout":4,"url":[{"uri":")" << server.url("/slowpath")
            << R"(","cfg":{"timeout":8}}]}})";
    }
    auto client = Client::from_config_file();
    ASSERT_TRUE(client.ok()) << client.message();
    ASSERT_TRUE(client->get(server.url("/slowpath")).ok());
    ASSERT_TRUE(client->get(server.url("/other")).ok());
    auto seen = server.requests();
    // The URL entry's 8 s applies to /slowpath, and the file's 4 s default to /other.
    EXPECT_EQ(seen.at(0).headers.at("x1-timeout"), "8000000");
    EXPECT_EQ(seen.at(1).headers.at("x1-timeout"), "4000000");

    { std::ofstream(config::config_json_path()) << R"({"httpCliConfig":{}})"; }
    // The section is present but has no timeout, which reads as 0 and gives the same error as an
    // empty configuration.
    auto unset = Client::from_config_file();
    ASSERT_FALSE(unset.ok());
    EXPECT_EQ(unset.message(), "must config http timeout");
    fs::remove_all(root);
}

}  // namespace
}  // namespace jox::outbound

namespace jox::outbound {
namespace {

TEST(OutboundClient, KeepsConnectionsOpenBetweenRequests) {
    // Built without one_request, unlike the other doubles here, so the connection may stay open
    // after an answer.
    HttpDouble server(ok_json);
    Client client(config_with_timeout(3));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.get_json(server.url("/k")).ok());
    EXPECT_EQ(server.requests().size(), 3u);
    // Three requests over one connection prove that the client reuses it.
    EXPECT_EQ(server.connections(), 1u);
}

}  // namespace
}  // namespace jox::outbound
