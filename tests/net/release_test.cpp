// What a connection holds goes as soon as it is done with: the descriptor and time-outs of a peer that
// closes or resets in any state, and a request's hold on the header and body budgets once its answer is
// written. Time-outs are ten minutes here: only the peer's leaving or the answer can release anything.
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

constexpr std::string_view kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

// One HTTP/2 frame; `announced` overrides the length in its header (a frame cut short).
std::string frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, const std::string& payload,
                  std::size_t announced = std::string::npos) {
    const std::size_t length = announced == std::string::npos ? payload.size() : announced;
    std::string out{static_cast<char>(length >> 16), static_cast<char>(length >> 8), static_cast<char>(length),
                    static_cast<char>(type),         static_cast<char>(flags),       static_cast<char>(stream >> 24),
                    static_cast<char>(stream >> 16), static_cast<char>(stream >> 8), static_cast<char>(stream)};
    return out + payload;
}

// A request header block of literal fields (short names and values only).
std::string request_block(const std::string& method) {
    std::string block;
    for (auto [name, value] : {std::pair<std::string, std::string>{":method", method},
                               {":scheme", "http"},
                               {":path", "/x"},
                               {":authority", "a"}})
        block += std::string(1, '\0') + static_cast<char>(name.size()) + name + static_cast<char>(value.size()) + value;
    return block;
}

constexpr std::uint8_t kData = 0, kHeaders = 1, kSettings = 4;
constexpr std::uint8_t kEndStream = 0x1, kEndHeaders = 0x4;

const std::string kH2cStart = std::string(kPreface) + frame(kSettings, 0, 0, "");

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

// ---- peers that leave ----

enum class Leave { close, reset };

// What shows that the listener has taken what the peer said before it leaves.
enum class Taken { on_accept, header_hold, body_hold, server_spoke, answer };

struct LeaveCase {
    const char* name;
    std::string said;
    Taken taken;
    friend void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }
};

class PeerLeaving : public ::testing::TestWithParam<std::tuple<LeaveCase, Leave>> {};

// Waits until the listener has taken what the peers said (each holds at least 10,000 bytes of a
// budget, or has heard from it); false when that does not come.
bool listener_took(Taken taken, const Site& site, std::vector<std::unique_ptr<LeavingClient>>& peers) {
    const std::size_t least = peers.size() * 10'000;
    auto heard = [&](const std::function<bool(const std::string&)>& enough) {
        return std::all_of(peers.begin(), peers.end(), [&](auto& peer) { return hears(*peer, enough); });
    };
    switch (taken) {
        case Taken::on_accept: return true;
        case Taken::header_hold: return eventually([&] { return site.headers->in_use() >= least; });
        case Taken::body_hold: return eventually([&] { return site.bodies->in_use() >= least; });
        case Taken::server_spoke: return heard([](const std::string& got) { return got.size() >= 9; });
        case Taken::answer: return heard(answered);
    }
    return false;
}

TEST_P(PeerLeaving, ItsDescriptorAndHoldsAreReleasedAtOnce) {
    const LeaveCase& c = std::get<0>(GetParam());
    const Leave how = std::get<1>(GetParam());
    Site site;
    const std::size_t idle = open_descriptors(true);  // the listening socket
    constexpr std::size_t kPeers = 4;
    std::vector<std::unique_ptr<LeavingClient>> peers;
    for (std::size_t i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<LeavingClient>(site.running.port));
        ASSERT_TRUE(c.said.empty() || peers.back()->send(c.said));
    }
    ASSERT_TRUE(eventually([&] { return open_descriptors(true) == idle + 2 * kPeers; }));  // all accepted
    ASSERT_TRUE(listener_took(c.taken, site, peers));

    for (auto& peer : peers) how == Leave::close ? peer->close() : peer->reset();
    EXPECT_TRUE(eventually([&] { return open_descriptors(true) == idle; }))
        << open_descriptors(true) - idle << " sockets still open";
    EXPECT_TRUE(site.nothing_held()) << "headers " << site.headers->in_use() << ", bodies " << site.bodies->in_use();
    EXPECT_EQ(raw_exchange(site.running.port, "GET /x HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n").substr(0, 15),
              "HTTP/1.1 200 OK");
}

INSTANTIATE_TEST_SUITE_P(
    States, PeerLeaving,
    ::testing::Combine(
        ::testing::Values(
            LeaveCase{"NothingSaid", "", Taken::on_accept},
            LeaveCase{"PartOfTheFirstLine", "GET /x HT", Taken::on_accept},
            LeaveCase{"Http1HeadersUnfinished", "GET /x HTTP/1.1\r\nHost: a\r\nX-Fill: " + kFill, Taken::header_hold},
            LeaveCase{"Http1BodyUnfinished", "POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 100000\r\n\r\n" + kFill,
                      Taken::body_hold},
            LeaveCase{"Http1BetweenRequests", "GET /x HTTP/1.1\r\nHost: a\r\n\r\n", Taken::answer},
            LeaveCase{"H2cPrefaceUnfinished", std::string(kPreface.substr(0, 16)), Taken::on_accept},
            LeaveCase{"H2cHeadersUnfinished",
                      kH2cStart + frame(kHeaders, kEndHeaders, 1, request_block("GET").substr(0, 10), 100),
                      Taken::server_spoke},
            LeaveCase{"H2cBodyUnfinished",
                      kH2cStart + frame(kHeaders, kEndHeaders, 1, request_block("POST")) +
                          frame(kData, 0, 1, std::string(16'000, 'b')) + frame(kData, 0, 1, std::string(14'000, 'b')),
                      Taken::body_hold},
            LeaveCase{"H2cBetweenRequests",
                      kH2cStart + frame(kHeaders, kEndHeaders | kEndStream, 1, request_block("GET")), Taken::answer}),
        ::testing::Values(Leave::close, Leave::reset)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Leave::close ? "Closed" : "Reset");
    });

// Out of descriptors, the listener holds what it can and closes the rest at once; connections its peers
// close make room for new ones as they go, long before any time-out.
TEST(PeerLeavingUnderShortage, ClosedConnectionsMakeRoomForNewOnes) {
    Site site;
    std::vector<std::unique_ptr<LeavingClient>> idle_peers;  // sockets made before descriptors run short
    for (int i = 0; i < 40; ++i) idle_peers.push_back(std::make_unique<LeavingClient>());
    LeavingClient fresh;
    rlimit limit{};
    {
        DescriptorFlood flood(20);  // the process may open 20 more: the listener holds about 20 of the 40
        ::getrlimit(RLIMIT_NOFILE, &limit);
        for (auto& peer : idle_peers) ASSERT_TRUE(peer->connect(site.running.port));
        ASSERT_TRUE(eventually([&] { return open_descriptors() >= limit.rlim_cur - 1; }));
        // Their sockets stay open here (the test process shares the listener's descriptors): only the
        // listener's side can make room.
        for (std::size_t i = 0; i < 30; ++i) idle_peers[i]->leave();
        for (std::size_t i = 0; i < 30; ++i) ASSERT_EQ(idle_peers[i]->read_to_end(), "");  // the listener closed it

        ASSERT_TRUE(fresh.connect(site.running.port));
        ASSERT_TRUE(fresh.send("GET /fresh HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
        auto answer = fresh.read_to_end();
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(answer->starts_with("HTTP/1.1 200 OK")) << *answer;
    }
    EXPECT_EQ(*site.runs, 1);
}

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
                      EXPECT_TRUE(eventually([&] { return site.nothing_held(); }))
                          << "headers " << site.headers->in_use();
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
