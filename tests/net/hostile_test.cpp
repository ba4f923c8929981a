// Hostile clients against the real listener: smuggling shapes, oversized bodies, reset streams, full
// queues, slow and silent peers. Every case ends with the listener still answering.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>

#include "h2_client.hpp"
#include "test_support.hpp"

namespace jox::net::testing {
namespace {

using namespace std::chrono_literals;

// Counts its runs; "/wait" blocks until released, and says when it has started.
struct CountingHandler {
    // `released` is initialised from `release`, so `release` must stay declared before it. The
    // shared future lets several "/wait" runs block on one promise.
    struct State {
        std::atomic<int> runs{0};
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::mutex started_mutex;
        std::promise<void> started;
        bool started_told = false;
    };
    // Copies of the handler point to one State, so a test can hand a handler to serve() and still
    // read the count and release the waiters through its own copy.
    std::shared_ptr<State> state = std::make_shared<State>();

    // The call is const yet counts, because it changes only what `state` points to.
    Response operator()(Request& request) const {
        ++state->runs;
        if (request.path() == "/wait") {
            {
                std::lock_guard lock(state->started_mutex);
                // More than one "/wait" can run, as in the test of capped streams, and a second
                // set_value on the same promise would throw; the flag, read and set under the
                // mutex, lets the first run alone tell.
                if (!state->started_told) {
                    state->started_told = true;
                    state->started.set_value();
                }
            }
            // Waits outside the lock's scope, so another "/wait" can pass the block above
            // meanwhile. Once the promise is set, later waits return at once.
            state->released.wait();
        }
        Response response;
        // The answer names path and body size, so a test can tell from the bytes which request ran
        // and how much of its body arrived.
        response.body = "ran " + std::string(request.path()) + " body=" + std::to_string(request.body.size());
        return response;
    }
};

// Time-outs short enough for a test to sit through, and a body limit of 1 MiB (1048576 bytes).
// Tests about one time-out lower that one and leave the others at 2 s, so the lowered one expires
// first.
ServerOptions quick_options() {
    ServerOptions options;
    options.header_timeout = 2s;
    options.idle_timeout = 2s;
    options.body_timeout = 2s;
    options.body_limit = [](const Request&) { return std::size_t{1} << 20; };
    return options;
}

// Without a line end, find gives npos and the whole text comes back; an empty answer stays empty,
// so a connection closed without an answer fails the comparison with a plain message.
std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// One exchange: the bytes written to a new connection and what must come of them. `handler_runs`
// is the count before the follow-up request of the test is made.
struct Http1Case {
    const char* name;
    std::string bytes;
    const char* status;  // status line the listener answers with
    int handler_runs;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name; some cases
    // carry 200,000 bytes or more, which would swamp a report.
    friend void PrintTo(const Http1Case& c, std::ostream* os) { *os << c.name; }
};

class HostileHttp1 : public ::testing::TestWithParam<Http1Case> {};

// Sends the case's bytes, then checks three things: one status line only, so nothing after the
// faulty request was answered; no echo of the smuggled path; and the expected number of runs.
TEST_P(HostileHttp1, AnswersAndClosesWithoutRunningWhatIsSmuggled) {
    CountingHandler handler;
    auto running = serve(handler, quick_options());
    const auto& c = GetParam();
    std::string answer = raw_exchange(running.port, c.bytes);
    EXPECT_EQ(status_line(answer), c.status) << answer;
    EXPECT_EQ(count_of(answer, "HTTP/1."), 1u) << answer;
    EXPECT_EQ(answer.find("smuggled"), std::string::npos) << answer;
    // Must be read before the curl below, whose own request adds one to the count.
    EXPECT_EQ(handler.state->runs.load(), c.handler_runs);
    auto fresh = run_command("curl -s " + running.base() + "/fresh");
    EXPECT_EQ(fresh.output, "ran /fresh body=0");
}

// A complete second request, put behind a first one whose length is in doubt. Were it taken as a
// request of its own, the handler would echo its path and the count would rise.
const std::string kSmuggled = "GET /smuggled HTTP/1.1\r\nHost: a\r\n\r\n";

// Where chunked is not the last coding the body's end is unknown, hence 400; where it is last but
// another coding precedes it the framing is clear and the coding is refused with 501. Both 413
// cases exceed the limit by one byte: 1048577 is declared in one, and hexadecimal 100001 is the
// same number as a chunk size. HTTP/1.0 does not require Host, so that case is served. Case names
// become test names, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileHttp1,
    ::testing::Values(
        Http1Case{"TransferEncodingNotChunked",
                  "POST /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\n" + kSmuggled,
                  "HTTP/1.1 400 Bad Request", 0},
        Http1Case{"ChunkedNotLast",
                  "POST /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n" + kSmuggled,
                  "HTTP/1.1 400 Bad Request", 0},
        Http1Case{"ContentLengthThenTransferEncoding",
                  "POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" +
                      kSmuggled,
                  "HTTP/1.1 400 Bad Request", 0},
        Http1Case{"TransferEncodingThenContentLength",
                  "POST /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\nContent-Length: 36\r\n\r\n" + kSmuggled,
                  "HTTP/1.1 400 Bad Request", 0},
        Http1Case{"TwoHosts", "GET /x HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", "HTTP/1.1 400 Bad Request", 0},
        Http1Case{"NoHost", "GET /x HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", 0},
        Http1Case{"BareLineFeeds", "GET /x HTTP/1.1\nHost: a\n\n", "HTTP/1.1 400 Bad Request", 0},
        Http1Case{"DeclaredBodyOverTheLimit", "POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 1048577\r\n\r\n",
                  "HTTP/1.1 413 Payload Too Large", 0},
        Http1Case{"ChunkedBodyOverTheLimit",
                  "POST /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n100001\r\n" +
                      std::string(0x100001, 'y') + "\r\n0\r\n\r\n",
                  "HTTP/1.1 413 Payload Too Large", 0},
        Http1Case{"HostlessHttp10IsServed", "GET /x HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", 1},
        Http1Case{"CodingOtherThanChunked",
                  "POST /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n" + kSmuggled,
                  "HTTP/1.1 501 Not Implemented", 0},
        Http1Case{"CodingOtherThanChunkedInItsOwnField",
                  "POST /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "0\r\n\r\n" +
                      kSmuggled,
                  "HTTP/1.1 501 Not Implemented", 0},
        // Fields longer than one header field of Beast can hold, far below the header block's limit.
        Http1Case{"FieldValueTooLargeForOneField",
                  "GET /x HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string(65534, 'v') + "\r\n\r\n",
                  "HTTP/1.1 431 Request Header Fields Too Large", 0},
        Http1Case{"FieldValueFarTooLargeForOneField",
                  "GET /x HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string(200000, 'v') + "\r\n\r\n",
                  "HTTP/1.1 431 Request Header Fields Too Large", 0},
        Http1Case{"FieldNameTooLargeForOneField",
                  "GET /x HTTP/1.1\r\nHost: a\r\n" + std::string(65534, 'n') + ": v\r\n\r\n",
                  "HTTP/1.1 431 Request Header Fields Too Large", 0},
        Http1Case{"TrailerFieldTooLargeForOneField",
                  "POST /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\nX-Big: " +
                      std::string(65534, 't') + "\r\n\r\n",
                  "HTTP/1.1 431 Request Header Fields Too Large", 0},
        Http1Case{"UpgradeWithFieldTooLargeForOneField",
                  "GET /x HTTP/1.1\r\nHost: a\r\nConnection: Upgrade, HTTP2-Settings\r\nUpgrade: h2c\r\n"
                  "HTTP2-Settings: AAMAAABkAAQAAP__\r\nX-Big: " +
                      std::string(65534, 'u') + "\r\n\r\n",
                  "HTTP/1.1 431 Request Header Fields Too Large", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostileTimeouts, SlowHeaderAndSilentConnectionAreClosed) {
    auto options = quick_options();
    // Far below the 2 s idle time-out, so the header time-out is what expires for the unfinished
    // header.
    options.header_timeout = 200ms;
    CountingHandler handler;
    auto running = serve(handler, options);
    // Both reads end only because the listener closes the connection.
    EXPECT_EQ(raw_exchange(running.port, "GET /x HTTP/1.1\r\nHost: a\r\nX-Slow: "), "");
    EXPECT_EQ(raw_exchange(running.port, ""), "");
    EXPECT_EQ(handler.state->runs.load(), 0);
}

TEST(HostileTimeouts, QuietKeepAliveConnectionIsClosed) {
    auto options = quick_options();
    options.idle_timeout = 200ms;
    auto running = serve(CountingHandler{}, options);
    // The request does not ask for the connection to close, so the exchange returns only after the
    // idle time-out has ended it; the answer must have arrived whole before that.
    std::string answer = raw_exchange(running.port, "GET /x HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
}

TEST(HostileTimeouts, QuietHttp2ConnectionGetsGoaway) {
    auto options = quick_options();
    options.idle_timeout = 200ms;
    auto running = serve(CountingHandler{}, options);
    H2Client client(running.port);
    auto id = client.request("GET", "/x");
    // The answer is taken first, so the connection is idle with no stream open when the time-out
    // runs.
    ASSERT_TRUE(client.wait_closed(id));
    client.wait_connection_end();
    EXPECT_TRUE(client.goaway_received());
}

TEST(HostileTimeouts, Http2BodyThatNeverEndsIsAnswered408) {
    auto options = quick_options();
    options.body_timeout = 200ms;
    CountingHandler handler;
    auto running = serve(handler, options);
    H2Client client(running.port);
    // Sends 100 bytes and no END_STREAM: read_body then finds nothing left and defers, which keeps
    // the stream open until the listener gives up on it.
    auto id = client.request("POST", "/x", {}, 100, false);
    ASSERT_TRUE(client.wait_closed(id));
    EXPECT_EQ(client.stream(id).status, 408);
    EXPECT_EQ(handler.state->runs.load(), 0);
}

TEST(HostileTimeouts, Http2PeerThatNeverOpensItsWindowIsLetGo) {
    auto options = quick_options();
    options.idle_timeout = 300ms;
    CountingHandler handler;
    auto running = serve(handler, options);
    // With an initial window of 0 no DATA may be sent on a stream, but HEADERS are not subject to
    // flow control. That is why the test sees status 200 with an empty body.
    H2Client client(running.port, {{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 0}});
    auto id = client.request("GET", "/x");
    client.wait_connection_end();  // its answer can never leave: only the listener ends the connection
    EXPECT_TRUE(client.goaway_received());
    EXPECT_EQ(client.stream(id).status, 200);
    EXPECT_EQ(client.stream(id).body, "");
    EXPECT_EQ(run_command("curl -s " + running.base() + "/after").output, "ran /after body=0");
}

TEST(HostileTimeouts, Http2PeerThatTricklesItsWindowIsLetGo) {
    auto options = quick_options();
    options.idle_timeout = 1s;
    // Declared before the server, whose handler refers to it, so it is destroyed after the server.
    const std::string big(64 * 1024, 'b');
    auto running = serve([&big](Request&) { return Response{200, {}, big, {}, false}; }, options);
    // The last argument turns off automatic window updates; otherwise the library would reopen
    // windows by itself as data came in, and the trickle would not be the only source.
    H2Client client(running.port, {{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 0}}, true);
    auto id = client.request("GET", "/big");
    // A byte of window every 100 ms moves the answer on by a byte: the listener lets the peer go all the
    // same once the idle time-out has passed. Only the listener can end the connection here.
    for (int round = 0; round < 200 && client.pump_for(100ms); ++round) client.open_window(id, 1);
    EXPECT_TRUE(client.connection_ended());
    EXPECT_TRUE(client.goaway_received());
    EXPECT_GT(client.stream(id).body.size(), 0u);  // the trickle did move bytes
    EXPECT_LT(client.stream(id).body.size(), big.size());
    // The handler gives the same 64 KiB for any path, so a client that opens its windows normally
    // must get every byte.
    EXPECT_EQ(run_command("curl -s --http2-prior-knowledge " + running.base() + "/after").output.size(), big.size());
}

TEST(HostileTimeouts, Http1PeerThatDoesNotReadIsLetGo) {
    auto options = quick_options();
    options.idle_timeout = 300ms;
    // 8 MiB is meant to be more than the socket buffers on both sides take in, so the listener's
    // write stalls while the peer reads nothing.
    const std::string big(8u << 20, 'b');
    auto running = serve([&big](Request&) { return Response{200, {}, big, {}, false}; }, options);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set before connect, because the receive buffer bears on the window that TCP offers from the
    // handshake on.
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(running.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string request = "GET /big HTTP/1.1\r\nHost: a\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    // Nothing is read: the listener's reset is the only thing that can end the wait.
    pollfd watch{fd, 0, 0};
    // With no events asked for, poll reports only errors and hang-ups, so arriving answer bytes do
    // not wake it. The 20 s bound turns a listener that never lets go into a failure instead of a
    // hang.
    ASSERT_EQ(::poll(&watch, 1, 20'000), 1);
    EXPECT_NE(watch.revents & (POLLERR | POLLHUP), 0);
    ::close(fd);
    // 8388608 is 8 × 1024 × 1024, the full body: a peer that does read is still served completely.
    EXPECT_EQ(run_command("curl -s -o /dev/null -w '%{size_download}' " + running.base() + "/after").output, "8388608");
}

// A listener with one worker, held by a "/wait" request until release().
struct OneBusyWorker {
    CountingHandler handler;
    RunningServer running;
    std::unique_ptr<H2Client> blocker;
    // Stream id of the "/wait" request on `blocker`, needed by release() to await its answer.
    std::int32_t blocked = 0;

    explicit OneBusyWorker(ServerOptions options) {
        // Overrides whatever the caller set, since with a second worker the requests sent later
        // would run instead of queueing.
        options.worker_threads = 1;
        running = serve(handler, std::move(options));
        blocker = std::make_unique<H2Client>(running.port);
        blocked = blocker->request("GET", "/wait");
        // Without this wait a test's requests could reach the worker before "/wait" does. A
        // promise gives out its future only once, so no test using this type may ask for it again.
        handler.state->started.get_future().wait();  // the one worker is busy from here on
    }
    // Frees the worker, then reads until the "/wait" stream closes; false means the connection
    // ended first. Call it once, as the promise cannot be set twice.
    bool release() {
        handler.state->release.set_value();
        return blocker->wait_closed(blocked);
    }
};

TEST(HostileHttp1Peers, QueuedRequestsOfPeersThatLeftNeverRunTheirHandler) {
    OneBusyWorker busy(quick_options());
    for (int i = 0; i < 20; ++i) {
        LeavingClient client(busy.running.port);
        // Two body bytes match the declared length, so each request is complete and could be
        // queued before its client leaves.
        ASSERT_TRUE(client.send("POST /login HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\n\r\n{}"));
        client.leave();
        // Closed by the listener at once, long before a worker is free, and without an answer.
        ASSERT_EQ(client.read_to_end(), "") << "request " << i;
    }
    ASSERT_TRUE(busy.release());
    // The only worker reaches this request after the queued ones, so its answer shows that they
    // have been dealt with and the count below is final.
    EXPECT_EQ(run_command("curl -s " + busy.running.base() + "/after").output, "ran /after body=0");
    EXPECT_EQ(busy.handler.state->runs.load(), 2);  // /wait and /after only
}

// An HTTP/1.1 "/wait" request whose handler runs, held until released, from a client that may leave.
struct HeldHttp1Request {
    CountingHandler handler;
    // Member order matters: the server takes `handler`, and the client connects to the port of
    // `running`.
    RunningServer running = serve(handler, quick_options());
    LeavingClient client{running.port};

    // GoogleTest's ASSERT macros return from the function, which a constructor does not allow, so
    // a failed send is recorded with EXPECT. The wait is then skipped, because a handler that
    // never starts would block it for ever.
    HeldHttp1Request() {
        bool sent = client.send("GET /wait HTTP/1.1\r\nHost: a\r\n\r\n");
        EXPECT_TRUE(sent);
        if (sent) handler.state->started.get_future().wait();
    }
    void release() { handler.state->release.set_value(); }
};

TEST(HostileHttp1Peers, AnswerOfAPeerThatLeftWhileItsHandlerRanIsDropped) {
    HeldHttp1Request held;
    held.client.leave();
    EXPECT_EQ(held.client.read_to_end(), "");  // shut down while the handler still runs: no answer can follow
    held.release();
    EXPECT_EQ(run_command("curl -s " + held.running.base() + "/after").output, "ran /after body=0");
    // The abandoned "/wait" had already started and still counts, so two runs are right here: it
    // and "/after".
    EXPECT_EQ(held.handler.state->runs.load(), 2);
}

TEST(HostileHttp1Peers, RequestPipelinedWhileAHandlerRunsIsServedAfterIt) {
    HeldHttp1Request held;
    // Sent while the first handler is known to be blocked. Its "Connection: close" ends the
    // connection after the second answer, which lets read_to_end return.
    ASSERT_TRUE(held.client.send("GET /next HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
    held.release();
    auto answer = held.client.read_to_end();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(count_of(*answer, "HTTP/1.1 200 OK"), 2u) << *answer;
    auto first = answer->find("ran /wait body=0");
    auto second = answer->find("ran /next body=0");
    ASSERT_NE(first, std::string::npos) << *answer;
    ASSERT_NE(second, std::string::npos) << *answer;
    // HTTP/1.1 answers carry no request id, so they must leave in the order of the requests.
    EXPECT_LT(first, second);
}

TEST(HostileHttp2, ResetStreamsNeverRunTheirHandler) {
    OneBusyWorker busy(quick_options());
    H2Client attacker(busy.running.port);
    // Each request has no body and so is complete with its HEADERS frame; it could run at once if
    // the worker were free. The reset follows directly.
    for (int i = 0; i < 50; ++i) attacker.reset(attacker.request("POST", "/login"));
    attacker.ping_and_wait();  // every reset has been taken by the listener
    ASSERT_TRUE(busy.release());

    // On a connection of its own: the attacker's holds its reset streams in work until the worker has
    // passed over them. Queued behind them, /after runs only once every one was skipped.
    H2Client later(busy.running.port);
    auto after = later.request("GET", "/after");
    ASSERT_TRUE(later.wait_closed(after));
    EXPECT_EQ(later.stream(after).body, "ran /after body=0");
    EXPECT_EQ(busy.handler.state->runs.load(), 2);  // /wait and /after only
}

TEST(HostileHttp2, FullQueueAnswers503AtOnce) {
    auto options = quick_options();
    // The running "/wait" is with the worker and takes no place in the queue, so one place is left
    // for "/queued".
    options.max_queued_requests = 1;
    OneBusyWorker busy(options);
    H2Client client(busy.running.port);
    auto queued = client.request("GET", "/queued");  // takes the one place in the queue
    auto refused = client.request("GET", "/refused");
    ASSERT_TRUE(client.wait_closed(refused));
    EXPECT_EQ(client.stream(refused).status, 503);
    // Still open, so the 503 came while the queue was full and did not wait for the worker.
    EXPECT_FALSE(client.stream(queued).closed);

    ASSERT_TRUE(busy.release());
    ASSERT_TRUE(client.wait_closed(queued));
    EXPECT_EQ(client.stream(queued).body, "ran /queued body=0");
}

TEST(HostileHttp2, StreamsInWorkPerConnectionAreCapped) {
    auto options = quick_options();
    // Two blocked "/wait" streams fill the cap, and "/x" gets 503 although its own handler would
    // not block. Frames of one connection arrive in order, so "/x" is always the third.
    options.max_streams_in_work = 2;
    CountingHandler handler;
    auto running = serve(handler, options);
    H2Client client(running.port);
    auto first = client.request("GET", "/wait");
    auto second = client.request("GET", "/wait");
    auto third = client.request("GET", "/x");
    ASSERT_TRUE(client.wait_closed(third));
    EXPECT_EQ(client.stream(third).status, 503);
    handler.state->release.set_value();
    ASSERT_TRUE(client.wait_closed(first));
    ASSERT_TRUE(client.wait_closed(second));
    // The same connection is used again, which shows that finished streams give their places back.
    auto later = client.request("GET", "/later");
    ASSERT_TRUE(client.wait_closed(later));
    EXPECT_EQ(client.stream(later).status, 200);
}

TEST(HostileHttp2, BodiesOverTheRouteLimitAre413) {
    CountingHandler handler;
    auto options = quick_options();
    options.body_limit = [](const Request&) { return std::size_t{1024}; };
    auto running = serve(handler, options);
    H2Client client(running.port);
    // Here the declared length already exceeds the limit of 1024; the next request declares none,
    // so only its arriving bytes can show the excess.
    auto declared = client.request("POST", "/x", {{"content-length", "4096"}}, 4096);
    auto undeclared = client.request("POST", "/x", {}, 4096);
    // Exactly the limit, which is still allowed; this is the one run counted at the end.
    auto fits = client.request("POST", "/x", {}, 1024);
    ASSERT_TRUE(client.wait_closed(declared));
    ASSERT_TRUE(client.wait_closed(undeclared));
    ASSERT_TRUE(client.wait_closed(fits));
    EXPECT_EQ(client.stream(declared).status, 413);
    EXPECT_EQ(client.stream(undeclared).status, 413);
    EXPECT_EQ(client.stream(fits).body, "ran /x body=1024");
    EXPECT_EQ(handler.state->runs.load(), 1);
}

TEST(HostileHttp2, SlowBodiesCannotHoldMoreThanTheConnectionBudget) {
    constexpr std::size_t kBudget = 4u << 20;
    auto options = quick_options();
    options.body_timeout = 600s;
    options.idle_timeout = 600s;  // a loaded machine may leave the answers untaken for seconds: not this test's subject
    // Far above the 8 MiB of each body, so the connection budget is what holds the client back and
    // not the limit per request.
    options.body_limit = [](const Request&) { return std::size_t{64} << 20; };
    options.connection_body_budget = kBudget;
    CountingHandler handler;
    auto running = serve(handler, options);
    H2Client client(running.port);
    std::vector<std::int32_t> ids;
    // Eight streams offer 64 MiB in all against a budget of 4 MiB, and none of them ever ends.
    for (int i = 0; i < 8; ++i) ids.push_back(client.request("POST", "/slow", {}, 8u << 20, false));
    // Round after round, the client sends what the windows let through, until they stay shut.
    std::size_t before;
    // A ping's ACK shows that the listener has taken the data sent before it, and window updates
    // read on the way let more out. A round that adds no bytes means the windows are shut.
    do {
        before = client.body_bytes_sent();
        client.ping_and_wait();
        client.ping_and_wait();
    } while (client.body_bytes_sent() != before);
    EXPECT_GT(client.body_bytes_sent(), kBudget);
    EXPECT_LT(client.body_bytes_sent(), kBudget + (2u << 20));

    for (auto id : ids) client.reset(id);
    // 2 MiB can pass only if the resets gave the budget back and the connection's window opened
    // again; otherwise this upload would stall.
    auto after = client.request("POST", "/after", {}, 2u << 20);
    ASSERT_TRUE(client.wait_closed(after));
    EXPECT_EQ(client.stream(after).body, "ran /after body=2097152");
}

TEST(HostileHeaders, Http2HeaderListsCountAgainstTheConnectionsShare) {
    auto budget = std::make_shared<HeaderBudget>(64u << 20);
    auto options = quick_options();
    options.body_timeout = 600s;
    options.header_budget = budget;
    // 1 MiB for this connection out of 64 MiB for all. One stream's headers of about 760 KB fit,
    // but two would need about 1.5 MB, so the second and later ones are refused.
    options.connection_header_share = 1u << 20;
    CountingHandler handler;
    auto running = serve(handler, options);
    H2Client client(running.port);
    // One 3,000-byte field, indexed once, then named 250 times in each header block: about 760 KB
    // decoded per stream from a few hundred bytes on the wire.
    std::vector<std::pair<std::string, std::string>> amplified(250, {"x-amp", std::string(3000, 'a')});
    std::vector<std::int32_t> ids;
    // No body bytes and no end: the stream stays open, its handler does not run, and its headers
    // remain charged.
    for (int i = 0; i < 40; ++i) ids.push_back(client.request("POST", "/held", amplified, 0, false));
    client.ping_and_wait();
    EXPECT_EQ(client.server_setting(NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE), 1u << 20);
    EXPECT_LE(budget->in_use(), std::size_t{1} << 20);
    EXPECT_GT(budget->in_use(), std::size_t{700'000});  // the first stream holds its headers
    for (std::size_t i = 1; i < ids.size(); ++i) {
        // Waits for a status, not for the stream to close, since the client never finishes its
        // side. The value 0 stands for no answer yet.
        ASSERT_TRUE(client.pump_until([&] { return client.stream(ids[i]).status != 0; }));
        EXPECT_EQ(client.stream(ids[i]).status, 503) << i;
    }
    // A connection of its own has its own share, so the full one does not keep it out.
    EXPECT_EQ(run_command("curl -s --http2-prior-knowledge " + running.base() + "/after").output, "ran /after body=0");
    for (auto id : ids) client.reset(id);
    client.ping_and_wait();
    // The resets must return the whole charge; the ping before this makes sure that the listener
    // has handled them.
    EXPECT_EQ(budget->in_use(), 0u);
    EXPECT_EQ(handler.state->runs.load(), 1);
}

TEST(HostileHeaders, Http1HeaderBuffersShareTheBudgetAndSmallRequestsStillGetIn) {
    // 262144 bytes in all. One unfinished header of just over 200,000 fits, two do not, and some
    // 60,000 bytes remain for small requests.
    auto budget = std::make_shared<HeaderBudget>(256u << 10);
    auto options = quick_options();
    // Long enough that the held header is not timed out while the others are tried.
    options.header_timeout = 600s;
    options.header_budget = budget;
    CountingHandler handler;
    auto running = serve(handler, options);
    std::string partial = "GET /held HTTP/1.1\r\nHost: a";
    // Each field starts with the line end of the one before, so the text stops inside the last
    // value and the header stays unfinished.
    for (int i = 0; i < 4; ++i) partial += "\r\nX-Big-" + std::to_string(i) + ": " + std::string(50'000, 'h');
    LeavingClient holder(running.port);
    ASSERT_TRUE(holder.send(partial));
    // The charge grows as bytes are read, so the second client must wait until most of the first
    // header is counted.
    ASSERT_TRUE(eventually([&] { return budget->in_use() >= 150'000; }));

    LeavingClient refused(running.port);
    ASSERT_TRUE(refused.send(partial));
    refused.leave();
    auto answer = refused.read_to_end();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(status_line(*answer), "HTTP/1.1 503 Service Unavailable") << answer->substr(0, 200);
    EXPECT_LE(budget->in_use(), budget->limit());

    EXPECT_EQ(status_line(raw_exchange(running.port, "GET /small HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n")),
              "HTTP/1.1 200 OK");
    // The leading line end closes the last large field; the refusal of the other client must not
    // have harmed this one.
    ASSERT_TRUE(holder.send("\r\nConnection: close\r\n\r\n"));
    auto held = holder.read_to_end();
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(status_line(*held), "HTTP/1.1 200 OK");
    EXPECT_EQ(handler.state->runs.load(), 2);
}

TEST(HostileDescriptors, ConnectionsFindingNoDescriptorAreClosedAndServiceResumesOnceSomeComeFree) {
    CountingHandler handler;
    DescriptorFlood flood(256);
    // Started before the flood, because the listener needs descriptors of its own to open.
    auto running = serve(handler, quick_options());
    LeavingClient refused;  // sockets made before the descriptors run out, connected afterwards
    LeavingClient later;
    flood.fill();
    // The listener cannot take the connection: it is closed at once rather than left in the backlog.
    ASSERT_TRUE(refused.connect(running.port));
    EXPECT_EQ(refused.read_to_end(), "");

    flood.free();
    // Uses a socket made earlier, like the refused one, and shows that accepting goes on after the
    // shortage without a restart.
    ASSERT_TRUE(later.connect(running.port));
    ASSERT_TRUE(later.send("GET /later HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
    auto answer = later.read_to_end();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(status_line(*answer), "HTTP/1.1 200 OK");
    // Only "/later" ran; the refused connection never got as far as a handler.
    EXPECT_EQ(handler.state->runs.load(), 1);
}

}  // namespace
}  // namespace jox::net::testing
