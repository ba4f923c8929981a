// Routes on the inline_io lane behind the real listener: answered on the network thread that read the
// request, in request order when pipelined (also between requests that go to a worker), and unharmed by
// a stream the client resets or a connection it closes half-way.
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ping/ping_routes.hpp"
#include "frame/thread_role.hpp"
#include "net/h2_client.hpp"
#include "net/test_support.hpp"
#include "web/middleware.hpp"
#include "web/refusal.hpp"
#include "web/route_table.hpp"
#include "web/router.hpp"
#include "web_support.hpp"

namespace jox::web {
namespace {

constexpr std::string_view kPong = R"({"code":200,"message":"Response success","result":"pong success"})";

std::string echoed(const std::string& n) {
    return R"({"code":200,"message":"Response success","result":")" + n + "\"}";
}

// Answers its query's n, and counts where it ran.
struct Probe {
    std::atomic<int> runs{0};
    std::atomic<int> network_runs{0};

    Answer echo(Context& ctx) {
        ++runs;
        if (frame::on_network_thread()) ++network_runs;
        return ok(ctx.default_query("n", ""));
    }
};

class InlineLane : public ::testing::Test {
protected:
    InlineLane() : router_(RouterOptions{std::make_shared<jox::testing::MemorySink>()}) {
        use_default_middleware(router_);
        auto v1 = router_.group("/api/v1");
        api::ping::register_routes(v1);
        std::vector<RouteRow<Probe>> rows{
            {"GET", "echo", Access::open, &Probe::echo, Lane::inline_io},
            {"GET", "echo_on_worker", Access::open, &Probe::echo},
        };
        add_routes(v1, "probe", probe_, rows, HandlerFunc{});
        EXPECT_TRUE(router_.status().ok()) << router_.status().message();
        net::ServerOptions options;
        options.io_threads = 1;
        options.refusal_answer = refusal_answer;
        options.inline_answer = router_.inline_handler();
        running_ = net::testing::serve(router_.handler(), options);
    }

    std::string get(const std::string& path) {
        return net::testing::raw_exchange(running_.port,
                                          "GET " + path + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    }

    testing::CapturedLog log_;
    std::shared_ptr<Probe> probe_ = std::make_shared<Probe>();
    Router router_;
    net::testing::RunningServer running_;
};

TEST_F(InlineLane, PipelinedRequestsInOneWriteAreAnsweredInOrder) {
    constexpr int kRequests = 120;  // several runs of answers on the strand, with worker requests between
    std::string bytes;
    std::vector<std::string> expected;
    int probes = 0;
    int on_worker = 0;
    for (int i = 0; i < kRequests; ++i) {
        std::string target;
        if (i % 7 == 3) {
            target = "/api/v1/ping";
            expected.emplace_back(kPong);
        } else {
            const bool worker = i % 25 == 10;
            ++probes;
            on_worker += worker ? 1 : 0;
            target = std::string("/api/v1/probe/") + (worker ? "echo_on_worker" : "echo") + "?n=" + std::to_string(i);
            expected.push_back(echoed(std::to_string(i)));
        }
        bytes += "GET " + target + " HTTP/1.1\r\nHost: a\r\n";
        if (i == kRequests - 1) bytes += "Connection: close\r\n";
        bytes += "\r\n";
    }
    std::string answer = net::testing::raw_exchange(running_.port, bytes);
    EXPECT_EQ(net::testing::count_of(answer, "HTTP/1.1 200 OK\r\n"), static_cast<std::size_t>(kRequests));
    std::size_t at = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        auto found = answer.find(expected[i], at);
        ASSERT_NE(found, std::string::npos) << "answer " << i << " missing or out of order";
        at = found + expected[i].size();
    }
    EXPECT_EQ(probe_->runs, probes);
    EXPECT_EQ(probe_->runs - probe_->network_runs, on_worker);
}

TEST_F(InlineLane, ManyPingsInOneWriteAreAllAnswered) {
    std::string bytes;
    for (int i = 0; i < 500; ++i) bytes += "GET /api/v1/ping HTTP/1.1\r\nHost: a\r\n\r\n";
    bytes += "GET /api/v1/probe/echo?n=last HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
    std::string answer = net::testing::raw_exchange(running_.port, bytes);
    EXPECT_EQ(net::testing::count_of(answer, std::string(kPong)), 500u);
    EXPECT_EQ(answer.rfind(echoed("last")), answer.size() - echoed("last").size());
}

TEST_F(InlineLane, InlineRouteAnswersOnTheNetworkThreadOverBothProtocols) {
    for (std::string flag : {"--http1.1", "--http2-prior-knowledge"}) {
        auto result = net::testing::run_command("curl -s " + flag + " '" + running_.base() + "/api/v1/probe/echo?n=7'");
        EXPECT_EQ(result.output, echoed("7")) << flag;
    }
    EXPECT_EQ(probe_->runs, 2);
    EXPECT_EQ(probe_->network_runs, 2);
}

TEST_F(InlineLane, ResetStreamsLeaveTheConnectionServing) {
    net::testing::H2Client client(running_.port);
    // Reset before the request is complete: the route never runs.
    auto open = client.request("GET", "/api/v1/probe/echo?n=1", {}, 0, false);
    client.reset(open);
    client.ping_and_wait();
    EXPECT_EQ(probe_->runs, 0);
    // Reset right behind complete requests: each is answered at once or dropped with its stream.
    std::vector<std::int32_t> reset;
    for (int i = 0; i < 20; ++i) {
        auto id = client.request("GET", "/api/v1/probe/echo?n=" + std::to_string(i));
        client.reset(id);
        reset.push_back(id);
    }
    client.ping_and_wait();
    for (auto id : reset) {
        const auto& stream = client.stream(id);
        if (stream.status != 0) {
            EXPECT_EQ(stream.status, 200) << id;
        }
    }
    EXPECT_LE(probe_->runs, 20);
    // The connection goes on.
    auto after = client.request("GET", "/api/v1/probe/echo?n=after");
    ASSERT_TRUE(client.wait_closed(after));
    EXPECT_EQ(client.stream(after).status, 200);
    EXPECT_EQ(client.stream(after).body, echoed("after"));
    auto ping = client.request("GET", "/api/v1/ping");
    ASSERT_TRUE(client.wait_closed(ping));
    EXPECT_EQ(client.stream(ping).body, kPong);
    EXPECT_FALSE(client.goaway_received());
}

TEST_F(InlineLane, ConnectionClosedMidRequestLeavesTheListenerServing) {
    {  // HTTP/1.1: the header block cut short, then the peer leaves
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket socket(io);
        socket.connect({boost::asio::ip::make_address("127.0.0.1"), running_.port});
        std::string part = "GET /api/v1/probe/echo?n=1 HTTP/1.1\r\nHost: a\r\n";
        boost::asio::write(socket, boost::asio::buffer(part));
    }
    {  // HTTP/2: a request whose stream never ends, then the peer leaves
        net::testing::H2Client client(running_.port);
        client.request("GET", "/api/v1/probe/echo?n=2", {}, 0, false);
        client.ping_and_wait();
    }
    {  // HTTP/1.1: a complete request, and the peer gone before its answer is read
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket socket(io);
        socket.connect({boost::asio::ip::make_address("127.0.0.1"), running_.port});
        std::string whole = "GET /api/v1/probe/echo?n=3 HTTP/1.1\r\nHost: a\r\n\r\n";
        boost::asio::write(socket, boost::asio::buffer(whole));
        socket.set_option(boost::asio::socket_base::linger(true, 0));  // a reset, not a graceful close
    }
    EXPECT_NE(get("/api/v1/probe/echo?n=4").find(echoed("4")), std::string::npos);
    EXPECT_NE(get("/api/v1/ping").find(std::string(kPong)), std::string::npos);
    // The two cut-short requests never ran; the complete one may have.
    EXPECT_GE(probe_->runs, 1);
    EXPECT_LE(probe_->runs, 2);
}

}  // namespace
}  // namespace jox::web
