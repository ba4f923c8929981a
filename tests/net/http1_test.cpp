// HTTP/1.1 on the listener, against curl and a raw socket.
#include <future>
#include <thread>
#include <vector>

#include "net/echo_handler.hpp"
#include "net/test_support.hpp"

namespace jox::net::testing {
namespace {

TEST(NetHttp1, KeepAliveServesTwoRequestsOnOneConnection) {
    auto running = serve(TestHandler{});
    // One curl process fetches both URLs, and num_connects tells how many new connections each
    // transfer opened: 1 for the first, 0 for the second when the connection is reused.
    auto result = run_command("curl -s -w '[connects=%{num_connects}]' " + running.base() + "/first " + running.base() +
                              "/second");
    ASSERT_EQ(result.status, 0);
    EXPECT_NE(result.output.find("target=/first\n"), std::string::npos);
    EXPECT_NE(result.output.find("target=/second\n"), std::string::npos);
    EXPECT_NE(result.output.find("[connects=1]"), std::string::npos);
    EXPECT_NE(result.output.find("[connects=0]"), std::string::npos) << "second request did not reuse the connection";
}

TEST(NetHttp1, PipelinedRequestsAreAnsweredInOrder) {
    auto running = serve(TestHandler{});
    // All three requests go out in one write. The middle one has a body, so the server must take
    // exactly 5 bytes before it looks for the next request line. The last one asks for the close
    // that lets raw_exchange return.
    std::string requests =
        "GET /one HTTP/1.1\r\nHost: a\r\n\r\n"
        "POST /two HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello"
        "GET /three?x=1 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
    std::string answer = raw_exchange(running.port, requests);
    auto one = answer.find("target=/one\n");
    auto two = answer.find("target=/two\n");
    auto three = answer.find("target=/three?x=1\n");
    ASSERT_NE(one, std::string::npos) << answer;
    ASSERT_NE(two, std::string::npos) << answer;
    ASSERT_NE(three, std::string::npos) << answer;
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
    EXPECT_NE(answer.find("body=hello\n"), std::string::npos);
    // Three status lines for three requests: no answer is missing, doubled or replaced by an
    // error.
    EXPECT_EQ(count_of(answer, "HTTP/1.1 200 OK"), 3u);
}

TEST(NetHttp1, PostBodyArrivesWholeWithExpectContinue) {
    auto running = serve(TestHandler{});
    auto result = run_command(
        "curl -s -H 'Expect: 100-continue' -H 'Content-Type: application/json' --data-binary "
        "'{\"a\":1}' " +
        running.base() + "/post");
    ASSERT_EQ(result.status, 0);
    // Matched as one string, so the order of the echoed lines counts too. curl puts the port into
    // Host because it is not the default one, and the authority must keep it.
    EXPECT_NE(
        result.output.find("version=1\nmethod=POST\ntarget=/post\nauthority=127.0.0.1:" + std::to_string(running.port)),
        std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("content-type=application/json\n"), std::string::npos);
    EXPECT_NE(result.output.find("remote=127.0.0.1\n"), std::string::npos);
    EXPECT_NE(result.output.find("body={\"a\":1}\n"), std::string::npos);
}

TEST(NetHttp1, ChunkedRequestBodyIsJoined) {
    auto running = serve(TestHandler{});
    // Two chunks of 3 and 2 bytes, then the zero chunk that ends the body. The handler must see
    // "abcde" with no size lines or line breaks in it.
    std::string answer = raw_exchange(running.port,
                                      "POST /c HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nConnection: "
                                      "close\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
    EXPECT_NE(answer.find("body=abcde\n"), std::string::npos) << answer;
}

TEST(NetHttp1, ThrowingHandlerAnswers500AndConnectionGoesOn) {
    auto running = serve(TestHandler{});
    std::string answer = raw_exchange(running.port,
                                      "GET /throw HTTP/1.1\r\nHost: a\r\n\r\nGET /after HTTP/1.1\r\nHost: a\r\n"
                                      "Connection: close\r\n\r\n");
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". The 500 must be the first answer, ahead of the one for /after.
    EXPECT_EQ(answer.rfind("HTTP/1.1 500", 0), 0u) << answer;
    EXPECT_NE(answer.find("target=/after\n"), std::string::npos);
}

TEST(NetHttp1, HeadAnswerHasLengthButNoBody) {
    auto running = serve(TestHandler{});
    std::string answer = raw_exchange(running.port, "HEAD /h HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find("Content-Length: "), std::string::npos);
    // The echo handler writes the method into its body, so this text would show up if body bytes
    // were sent after the HEAD answer's header.
    EXPECT_EQ(answer.find("method=HEAD"), std::string::npos);
}

struct BadInputCase {
    const char* name;
    std::string request;
    const char* status_line;
    // Makes the test framework print the case's name in place of the raw request, which can hold
    // control bytes or thousands of filler characters.
    friend void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }
};

class NetHttp1BadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(NetHttp1BadInput, AnswersErrorClosesAndServerGoesOn) {
    ServerOptions options;
    // Small limits keep the oversized cases short: the 4096 byte field exceeds 2048, and the
    // bodies of 5000 and 2048 bytes exceed 1024. The malformed cases stay far below both and so
    // fail for their syntax alone.
    options.max_header_bytes = 2048;
    options.max_body_bytes = 1024;
    auto running = serve(TestHandler{}, options);
    // raw_exchange returns only once the server closed the connection.
    std::string answer = raw_exchange(running.port, GetParam().request);
    EXPECT_EQ(answer.rfind(GetParam().status_line, 0), 0u) << answer;
    // The answer must also announce the close, so that a client does not send another request on
    // this connection.
    EXPECT_NE(answer.find("Connection: close"), std::string::npos);

    // A new connection, because the one with the bad input is gone. It shows that the error ended
    // that connection and not the server.
    auto fresh = run_command("curl -s " + running.base() + "/fresh");
    EXPECT_NE(fresh.output.find("target=/fresh\n"), std::string::npos);
}

// The two body cases reach the limit by different ways: one declares 5000 bytes in Content-Length,
// the other declares no total and sends a chunk of hexadecimal 800, which is 2048 bytes. The last
// argument turns each case's name into the test's suffix, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetHttp1BadInput,
    ::testing::Values(
        BadInputCase{"MalformedRequestLine", "GET /x HTTP/9.9 extra\r\nHost: a\r\n\r\n", "HTTP/1.1 400"},
        BadInputCase{"GarbageRequestLine", "\x01\x02garbage\r\n\r\n", "HTTP/1.1 400"},
        BadInputCase{"BadHeaderLine", "GET / HTTP/1.1\r\nno colon here\r\n\r\n", "HTTP/1.1 400"},
        BadInputCase{"OversizedHeader", "GET / HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string(4096, 'b') + "\r\n\r\n",
                     "HTTP/1.1 431"},
        BadInputCase{"OversizedBodyByLength",
                     "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'x'),
                     "HTTP/1.1 413"},
        BadInputCase{"OversizedChunkedBody",
                     "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n800\r\n" +
                         std::string(2048, 'x') + "\r\n0\r\n\r\n",
                     "HTTP/1.1 413"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetHttp1, SlowHandlerDoesNotHoldUpOtherConnections) {
    std::promise<void> release;
    // A shared future can be copied along with the handler and waited on by several calls; a plain
    // one could be neither.
    auto running = serve(TestHandler{release.get_future().share()});
    auto slow = std::async(std::launch::async, [&] { return run_command("curl -s " + running.base() + "/wait"); });
    // Answered while /wait is still blocked in its handler.
    auto fast = run_command("curl -s " + running.base() + "/fast");
    EXPECT_NE(fast.output.find("target=/fast\n"), std::string::npos);
    // The release has to come before slow.get(), which waits for the curl that waits for the
    // handler. In the other order the test would hang.
    release.set_value();
    EXPECT_EQ(slow.get().output, "released\n");
}

TEST(NetHttp1, UnwritableAnswerFieldsAreDroppedAndBadStatusBecomes500) {
    auto running = serve([](Request& request) {
        Response response;
        // 42 cannot be written as a three digit status, so this answer is replaced as a whole,
        // while /ok loses just its bad field.
        if (request.path() == "/bad-status") response.status = 42;
        // Written as it stands, the line break would end X-Split and turn the rest into a
        // Set-Cookie field of its own. The test expects the whole field to go, not just the part
        // after the break.
        response.headers.add("X-Split", "a\r\nSet-Cookie: injected=1");
        response.headers.add("X-Fine", "kept");
        response.body = "body";
        return response;
    });
    std::string answer = raw_exchange(running.port,
                                      "GET /ok HTTP/1.1\r\nHost: a\r\n\r\nGET /bad-status HTTP/1.1\r\nHost: a\r\n"
                                      "Connection: close\r\n\r\n");
    EXPECT_EQ(answer.find("injected"), std::string::npos) << answer;
    EXPECT_EQ(count_of(answer, "X-Fine: kept"), 1u);  // the 500 answer is the listener's own
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u);
    EXPECT_NE(answer.find("HTTP/1.1 500"), std::string::npos);
}

TEST(NetHttp1, Http10KeepAliveIsHonoured) {
    auto running = serve(TestHandler{});
    // HTTP/1.0 closes after an answer unless asked otherwise. The first request asks to keep the
    // connection; the second does not, so its answer is followed by the close that ends the
    // exchange. Both answers must carry the version of the request.
    std::string answer = raw_exchange(running.port,
                                      "GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /b HTTP/1.0\r\n\r\n");
    EXPECT_EQ(count_of(answer, "HTTP/1.0 200 OK"), 2u) << answer;
    EXPECT_NE(answer.find("target=/b\n"), std::string::npos);
}

struct ConnectionCase {
    const char* name;
    std::string request_line;  // of the first request
    // Each line brings its own line break, because the test adds just the empty line that ends the
    // header.
    std::string fields;        // its Connection lines
    bool closes;               // the connection ends after its answer
    friend void PrintTo(const ConnectionCase& c, std::ostream* os) { *os << c.name; }
};

class NetHttp1Connection : public ::testing::TestWithParam<ConnectionCase> {};

// Connection lines, however many, are one list of options. The second request closes the connection
// when the first leaves it open, so the exchange always ends.
TEST_P(NetHttp1Connection, OptionsOfEveryLineCount) {
    auto running = serve(TestHandler{});
    const auto& c = GetParam();
    std::string answer = raw_exchange(running.port,
                                      c.request_line + "\r\nHost: a\r\n" + c.fields +
                                          "\r\nGET /second HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    // Compares two truths: the second answer must be absent exactly when the case closes. This
    // catches a connection closed too early as well as one left open.
    EXPECT_EQ(answer.find("target=/second") == std::string::npos, c.closes) << answer;
    // An HTTP/1.1 answer says that it closes (HTTP/1.0 closes unless told otherwise).
    const std::string first = answer.substr(0, answer.find("target=/first"));
    if (c.request_line.ends_with("1.1")) {
        EXPECT_EQ(first.find("Connection: close") != std::string::npos, c.closes) << answer;
    }
}

// The cases place "close" in the first line, in the second, and behind another option in one line,
// and it takes effect in each. Unknown options such as foo change nothing. For HTTP/1.0 a
// keep-alive in the second line is enough to stay open, but a close beside it wins.
INSTANTIATE_TEST_SUITE_P(Cases, NetHttp1Connection,
                         ::testing::Values(ConnectionCase{"CloseInASecondLine", "GET /first HTTP/1.1",
                                                          "Connection: keep-alive\r\nConnection: close\r\n", true},
                                           ConnectionCase{"CloseInTheFirstOfTwoLines", "GET /first HTTP/1.1",
                                                          "Connection: close\r\nConnection: foo\r\n", true},
                                           ConnectionCase{"CloseAfterAnotherOptionInOneLine", "GET /first HTTP/1.1",
                                                          "Connection: foo, close\r\n", true},
                                           ConnectionCase{"OtherOptionsOnly", "GET /first HTTP/1.1",
                                                          "Connection: foo\r\nConnection: bar\r\n", false},
                                           ConnectionCase{"Http10KeepAliveInASecondLine", "GET /first HTTP/1.0",
                                                          "Connection: foo\r\nConnection: keep-alive\r\n", false},
                                           ConnectionCase{"Http10CloseBesideKeepAlive", "GET /first HTTP/1.0",
                                                          "Connection: keep-alive\r\nConnection: close\r\n", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NetServer, RunServesUntilStopAndFreesThePort) {
    ServerOptions options;
    options.host = "127.0.0.1";
    Server server(options, TestHandler{});
    // Listening comes first, on this thread: it yields the port for the URL, and a client can
    // connect even if the runner thread is late to start.
    auto port = server.listen();
    ASSERT_TRUE(port.ok());
    std::thread runner([&] { server.run(); });
    auto answer = run_command("curl -s http://127.0.0.1:" + std::to_string(*port) + "/r");
    EXPECT_NE(answer.output.find("target=/r\n"), std::string::npos);
    server.stop();
    // run must return after stop for this join to finish. The join is also required by the
    // language: destroying a thread that is still joinable ends the program.
    runner.join();
    // The port is free again: a new listener takes it at once (asking it with a client could reach another
    // test's server that the system gave the freed port meanwhile).
    options.port = *port;
    Server again(options, TestHandler{});
    auto taken = again.listen();
    ASSERT_TRUE(taken.ok()) << taken.message();
    EXPECT_EQ(*taken, *port);
}

// Each network thread runs its own event loop; accepted connections are dealt to them in turn, and a
// connection stays on the thread it was dealt to.
TEST(NetServer, ConnectionsAreDealtToTheNetworkThreadsInTurn) {
    ServerOptions options;
    options.io_threads = 2;
    options.inline_answer = [](Request&) -> std::optional<Response> {
        Response response;
        // The answer names the thread it was made on. The hash serves as printable text for the
        // thread id, which can then be compared between answers.
        response.body = "thread=" + std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())) + "\n";
        return response;
    };
    auto running = serve(TestHandler{}, options);
    const std::string two_requests =
        "GET /a HTTP/1.1\r\nHost: a\r\n\r\nGET /b HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
    std::vector<std::string> threads;  // the thread of each connection
    // With two threads and three connections made one after another, the deal must go A, B, A. The
    // third connection shows that it comes round again.
    for (int connection = 0; connection < 3; ++connection) {
        const std::string answer = raw_exchange(running.port, two_requests);
        const auto first = answer.find("thread=");
        ASSERT_NE(first, std::string::npos) << answer;
        const std::string thread = answer.substr(first, answer.find('\n', first) - first);
        // Both answers of one connection must hold the same thread text. Had the second request
        // moved to the other thread, the count would be 1.
        EXPECT_EQ(count_of(answer, thread), 2u) << "one connection answered on two threads: " << answer;
        threads.push_back(thread);
    }
    EXPECT_NE(threads[0], threads[1]);
    EXPECT_EQ(threads[0], threads[2]);
}

TEST(NetServer, ListenReportsABusyPort) {
    auto running = serve(TestHandler{});
    ServerOptions options;
    options.host = "127.0.0.1";
    options.port = running.port;
    // The constructor does not claim the port; the conflict shows up in the result of listen, as
    // an error value.
    Server second(options, TestHandler{});
    // reuse_address lets a port in TIME_WAIT be bound again, but not one another socket listens on.
    auto port = second.listen();
    EXPECT_FALSE(port.ok());
}

}  // namespace
}  // namespace jox::net::testing
