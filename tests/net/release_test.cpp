// What a request holds of the header and body budgets goes as soon as it is done with: once its answer
// is written, or its peer has gone. Time-outs are ten minutes here: only the answer or the peer's leaving
// can release anything.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "h2_client.hpp"
#include "test_support.hpp"

namespace jox::net::testing {
namespace {

using namespace std::chrono_literals;

struct Site {
    std::shared_ptr<HeaderBudget> headers = std::make_shared<HeaderBudget>(1u << 20);
    std::shared_ptr<BodyBudget> bodies = std::make_shared<BodyBudget>(256u << 10);
    std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
    RunningServer running;

    Site() {
        ServerOptions options;
        options.header_timeout = options.idle_timeout = options.body_timeout = 600s;
        options.header_budget = headers;
        options.body_budget = bodies;
        options.body_limit = [](const Request&) { return std::size_t{1} << 20; };
        running = serve(
            [runs = runs](Request&) {
                ++*runs;
                Response response;
                response.body = "done\n";
                return response;
            },
            options);
    }
    bool nothing_held() const { return headers->in_use() == 0 && bodies->in_use() == 0; }
};

bool answered(const std::string& received) { return received.ends_with("done\n"); }

// Reads until `enough` holds for what came; false when the listener closed or went quiet first.
bool hears(LeavingClient& peer, const std::function<bool(const std::string&)>& enough) {
    auto received = peer.read_until(enough);
    return received && enough(*received);
}

const std::string kFill(20'000, 'f');  // a header field or a body that the listener holds beyond its own bytes

// ---- what requests hold of the budgets ----

// Peers of one case, kept open until its figures are read.
struct Peers {
    std::vector<std::unique_ptr<LeavingClient>> raw;
    std::vector<std::unique_ptr<H2Client>> h2;

    LeavingClient& raw_peer(unsigned short port) { return *raw.emplace_back(std::make_unique<LeavingClient>(port)); }
    H2Client& h2_peer(unsigned short port) { return *h2.emplace_back(std::make_unique<H2Client>(port)); }
};

struct ShapeCase {
    const char* name;
    // Sends the shape, and answers what the body budget must then hold (at least, and at most).
    std::function<std::pair<std::size_t, std::size_t>(Site&, Peers&)> send;
    friend void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }
};

class BodyShapes : public ::testing::TestWithParam<ShapeCase> {};

// Each shape against a body budget of 256 KiB: what it holds while it stands (headers are never held by
// a request that was answered), and nothing once its peers have gone.
TEST_P(BodyShapes, HoldTheBudgetOnlyWhileTheyStand) {
    Site site;
    Peers peers;
    const auto [least, most] = GetParam().send(site, peers);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(eventually([&] { return site.bodies->in_use() >= least; })) << site.bodies->in_use();
    EXPECT_LE(site.bodies->in_use(), most);
    EXPECT_LE(site.bodies->in_use(), site.bodies->limit());
    peers = Peers();
    EXPECT_TRUE(eventually([&] { return site.nothing_held(); }))
        << "headers " << site.headers->in_use() << ", bodies " << site.bodies->in_use();
}

const std::size_t kDeclaredHeld = 100'000 - kOwnBodyBytes;

std::string post(std::size_t declared) {
    return "POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(declared) + "\r\n\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BodyShapes,
    ::testing::Values(
        ShapeCase{"Http1DeclaredBodyHeldWhole",
                  [](Site& site, Peers& peers) {
                      EXPECT_TRUE(peers.raw_peer(site.running.port).send(post(100'000) + std::string(30'000, 'b')));
                      return std::pair{kDeclaredHeld, kDeclaredHeld};
                  }},
        ShapeCase{"Http1ChunkedBodyHeldAsItGrows",
                  [](Site& site, Peers& peers) {
                      const std::string head = "POST /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n";
                      EXPECT_TRUE(peers.raw_peer(site.running.port).send(head + "c350\r\n" + std::string(50'000, 'b')));
                      return std::pair{50'000 - kOwnBodyBytes, std::size_t{128} << 10};
                  }},
        ShapeCase{"Http1AnsweredBodyAndHeadersOnAnIdleConnection",
                  [](Site& site, Peers& peers) {
                      auto& peer = peers.raw_peer(site.running.port);
                      EXPECT_TRUE(peer.send(post(100'000) + std::string(100'000, 'b')));
                      EXPECT_TRUE(hears(peer, answered));
                      EXPECT_TRUE(eventually([&] { return site.nothing_held(); })) << "body " << site.bodies->in_use();
                      const std::string large_field(40'000, 'f');  // read in several pieces, so held beyond 8 KiB
                      EXPECT_TRUE(peer.send("GET /x HTTP/1.1\r\nHost: a\r\nX-Fill: " + large_field + "\r\n\r\n"));
                      EXPECT_TRUE(hears(peer, answered));
                      EXPECT_TRUE(eventually([&] { return site.nothing_held(); })) << "headers " << site.headers->in_use();
                      return std::pair{std::size_t{0}, std::size_t{0}};
                  }},
        ShapeCase{"Http1BodyFindingNoRoomIs503",
                  [](Site& site, Peers& peers) {
                      EXPECT_TRUE(peers.raw_peer(site.running.port).send(post(200'000)));
                      EXPECT_TRUE(eventually([&] { return site.bodies->in_use() > 0; }));
                      auto& refused = peers.raw_peer(site.running.port);
                      EXPECT_TRUE(refused.send(post(100'000) + std::string(10'000, 'b')));
                      auto answer = refused.read_to_end();  // closed after the answer
                      EXPECT_TRUE(answer && answer->starts_with("HTTP/1.1 503")) << answer.value_or("no answer");
                      EXPECT_EQ(*site.runs, 0);
                      const std::size_t first = 200'000 - kOwnBodyBytes;
                      return std::pair{first, first};
                  }},
        ShapeCase{"Http2BodyHeldAsItGrows",
                  [](Site& site, Peers& peers) {
                      peers.h2_peer(site.running.port).request("POST", "/x", {}, 50'000, false);
                      return std::pair{50'000 - kOwnBodyBytes, std::size_t{128} << 10};
                  }},
        ShapeCase{"Http2AnsweredBodyAndHeadersOnAnIdleConnection",
                  [](Site& site, Peers& peers) {
                      auto& peer = peers.h2_peer(site.running.port);
                      auto id = peer.request("POST", "/x", {{"x-fill", kFill}}, 100'000);
                      EXPECT_TRUE(peer.wait_closed(id));
                      EXPECT_EQ(peer.stream(id).body, "done\n");
                      EXPECT_TRUE(eventually([&] { return site.nothing_held(); }))
                          << "headers " << site.headers->in_use() << ", bodies " << site.bodies->in_use();
                      return std::pair{std::size_t{0}, std::size_t{0}};
                  }},
        ShapeCase{"Http2BodyFindingNoRoomIs503",
                  [](Site& site, Peers& peers) {
                      auto& peer = peers.h2_peer(site.running.port);
                      peer.request("POST", "/x", {}, 200'000, false);
                      EXPECT_TRUE(peer.pump_until([&] { return peer.body_bytes_sent() >= 200'000; }));
                      auto refused = peer.request("POST", "/x", {}, 100'000);
                      EXPECT_TRUE(peer.wait_closed(refused));
                      EXPECT_EQ(peer.stream(refused).status, 503);
                      EXPECT_EQ(*site.runs, 0);
                      return std::pair{200'000 - kOwnBodyBytes, std::size_t{256} << 10};
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace jox::net::testing
