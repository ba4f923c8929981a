// HTTP/2 on the listener: prior knowledge, h2c upgrade, concurrent streams and protocol errors.
#include <cstdint>
#include <future>
#include <set>

#include "net/echo_handler.hpp"
#include "net/test_support.hpp"

namespace jox::net::testing {
namespace {

// The 24 bytes with which an HTTP/2 client opens its side of the connection. The tests that write
// frames by hand put them in front.
const std::string kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

TEST(NetHttp2, CurlPriorKnowledge) {
    auto running = serve(TestHandler{});
    // The URL is quoted for the shell, where a bare question mark is a wildcard. Curl starts with
    // HTTP/2 at once here, without an upgrade request.
    auto result = run_command(
        "curl -s --http2-prior-knowledge -w '[v=%{http_version}]' -H 'Content-Type: text/x-test' "
        "--data-binary 'abc' '" +
        running.base() + "/p?q=1'");
    ASSERT_EQ(result.status, 0);
    EXPECT_NE(result.output.find("version=2\nmethod=POST\ntarget=/p?q=1\nauthority=127.0.0.1:"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("content-type=text/x-test\n"), std::string::npos);
    EXPECT_NE(result.output.find("remote=127.0.0.1\n"), std::string::npos);
    EXPECT_NE(result.output.find("body=abc\n"), std::string::npos);
    EXPECT_NE(result.output.find("[v=2]"), std::string::npos);
}

TEST(NetHttp2, CurlUpgradeAnswersTheFirstRequestOnStream1AndGoesOnInHttp2) {
    auto running = serve(TestHandler{});
    auto result = run_command("curl -s --http2 -w '[v=%{http_version}]' " + running.base() + "/up1 " + running.base() +
                              "/up2");
    ASSERT_EQ(result.status, 0);
    // The first request travels as HTTP/1.1 with an upgrade offer, yet the handler must see
    // version 2, as its answer goes out on the upgraded connection. The second URL follows on that
    // connection.
    EXPECT_NE(result.output.find("version=2\nmethod=GET\ntarget=/up1\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("version=2\nmethod=GET\ntarget=/up2\n"), std::string::npos) << result.output;
    EXPECT_EQ(count_of(result.output, "[v=2]"), 2u);
}

TEST(NetHttp2, NghttpUpgradeAndPriorKnowledge) {
    auto running = serve(TestHandler{});
    // With -u nghttp starts in HTTP/1.1 and upgrades; without it, further down, it sends the
    // HTTP/2 preface straight away.
    auto upgraded = run_command("nghttp -u " + running.base() + "/nu");
    EXPECT_EQ(upgraded.status, 0);
    EXPECT_NE(upgraded.output.find("version=2\nmethod=GET\ntarget=/nu\n"), std::string::npos) << upgraded.output;
    auto direct = run_command("nghttp " + running.base() + "/np");
    EXPECT_EQ(direct.status, 0);
    EXPECT_NE(direct.output.find("target=/np\n"), std::string::npos) << direct.output;
}

TEST(NetHttp2, SplitCookieFieldsAreJoined) {
    auto running = serve([](Request& request) {
        Response response;
        // The body gives the cookie value and the number of cookie fields, parted by a bar. Two
        // fields a=1 and b=2 must arrive as "a=1; b=2" with a count of 1; a dash would mean that
        // no cookie arrived.
        response.body = std::string(request.headers.value_or("Cookie", "-")) + "|" +
                        std::to_string(
                            std::count_if(request.headers.fields().begin(), request.headers.fields().end(),
                                          [](const auto& f) { return Headers::iequals(f.first, "cookie"); }));
        return response;
    });
    // nghttp sends each -H as its own field.
    auto result = run_command("nghttp -H 'cookie: a=1' -H 'cookie: b=2' " + running.base() + "/c");
    EXPECT_EQ(result.output, "a=1; b=2|1");
}

TEST(NetHttp2, LargeAnswerPassesFlowControl) {
    auto running = serve(TestHandler{});
    auto result = run_command("curl -s --http2-prior-knowledge " + running.base() + "/big | wc -c");
    // 3 << 20 is 3145728 bytes, far above the 65535 byte window an HTTP/2 connection starts with.
    // The answer can arrive whole only if sending pauses at a used-up window and goes on after the
    // client's updates.
    EXPECT_EQ(std::stoul(result.output), 3u << 20);
}

TEST(NetHttp2, StreamsOfOneConnectionRunConcurrently) {
    std::promise<void> release;
    struct Handler {
        // A pointer, because a promise cannot be copied and the handler should stay copyable. The
        // promise is declared before the server and so outlives it.
        std::promise<void>* release;
        TestHandler inner;
        Response operator()(Request& request) const {
            // The blocked /wait stream can only finish if /release runs while it waits.
            if (request.path() == "/release") release->set_value();
            return inner(request);
        }
    };
    auto running = serve(Handler{&release, TestHandler{release.get_future().share()}});
    // Both requests share one connection. If its streams were handled one after another, /wait
    // would block /release and neither would finish.
    auto result = run_command("nghttp " + running.base() + "/wait " + running.base() + "/release");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find("released\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("target=/release\n"), std::string::npos) << result.output;
}

TEST(NetHttp2, HeadAnswerHasNoBody) {
    auto running = serve(TestHandler{});
    // With -I curl sends HEAD and prints the header, so the output begins with the status line and
    // would show the echoed method only if a body came along.
    auto result = run_command("curl -s -I --http2-prior-knowledge " + running.base() + "/h");
    EXPECT_EQ(result.output.rfind("HTTP/2 200", 0), 0u) << result.output;
    EXPECT_EQ(result.output.find("method=HEAD"), std::string::npos);
}

TEST(NetHttp2, OversizedBodyAndHeadersAreRefused) {
    ServerOptions options;
    options.max_body_bytes = 1024;
    options.max_header_bytes = 2048;
    auto running = serve(TestHandler{}, options);
    // The page itself goes to /dev/null and -w prints the status, so the output is the bare number
    // to compare. The body has 5000 bytes against a limit of 1024; the field below has 4000
    // against 2048.
    auto body = run_command(
        "head -c 5000 /dev/zero | curl -s -o /dev/null -w '%{http_code}' --http2-prior-knowledge "
        "--data-binary @- " +
        running.base() + "/b");
    EXPECT_EQ(body.output, "413");
    auto header = run_command("curl -s -o /dev/null -w '%{http_code}' --http2-prior-knowledge -H 'X-Big: " +
                              std::string(4000, 'a') + "' " + running.base() + "/h");
    EXPECT_EQ(header.output, "431");
    auto fresh = run_command("curl -s --http2-prior-knowledge " + running.base() + "/fresh");
    EXPECT_NE(fresh.output.find("target=/fresh\n"), std::string::npos);
}

TEST(NetHttp2, ClientGoneWhileHandlerRunsIsHarmless) {
    std::promise<void> release;
    auto running = serve(TestHandler{release.get_future().share()});
    // Both clients give up while /wait still blocks in its handler.
    run_command("curl -s --max-time 0.3 --http2-prior-knowledge " + running.base() + "/wait");
    run_command("curl -s --max-time 0.3 " + running.base() + "/wait");
    // Released only after both clients have gone, so each handler that was waiting finishes with
    // nobody left to read its answer. The requests that follow, one per protocol, show that the
    // server still serves.
    release.set_value();
    auto fresh = run_command("curl -s --http2-prior-knowledge " + running.base() + "/fresh");
    EXPECT_NE(fresh.output.find("target=/fresh\n"), std::string::npos);
    auto fresh1 = run_command("curl -s " + running.base() + "/fresh1");
    EXPECT_NE(fresh1.output.find("target=/fresh1\n"), std::string::npos);
}

// Frame types of the answer bytes, read frame by frame.
std::vector<int> frame_types(const std::string& bytes) {
    std::vector<int> types;
    std::size_t at = 0;
    // A frame header takes 9 bytes; a shorter rest is ignored. A last frame with a cut-off payload
    // still counts, since its type is already known.
    while (at + 9 <= bytes.size()) {
        // The length is 24 bits, highest byte first, and leaves out the header: bytes 0, 0, 4 mean
        // a payload of 4, so the next frame starts 13 bytes on. The casts keep bytes above 0x7F
        // from turning negative where char is signed.
        auto length = (static_cast<unsigned char>(bytes[at]) << 16) | (static_cast<unsigned char>(bytes[at + 1]) << 8) |
                      static_cast<unsigned char>(bytes[at + 2]);
        types.push_back(static_cast<unsigned char>(bytes[at + 3]));
        at += 9 + length;
    }
    return types;
}

TEST(NetHttp2, GarbageAfterPrefaceEndsConnectionWithGoaway) {
    auto running = serve(TestHandler{});
    // Read as a frame header, the filler claims a length of 0xEEEEEE, or 15658734 bytes, far above
    // the 16384 that HTTP/2 allows by default.
    std::string answer = raw_exchange(running.port, kPreface + std::string(64, '\xee'));
    auto types = frame_types(answer);
    EXPECT_NE(std::find(types.begin(), types.end(), 0x7), types.end())
        << "no GOAWAY among " << types.size() << " frames";

    auto fresh = run_command("curl -s --http2-prior-knowledge " + running.base() + "/fresh");
    EXPECT_NE(fresh.output.find("target=/fresh\n"), std::string::npos);
}

TEST(NetHttp2, BrokenUpgradePrefaceEndsConnectionWithGoaway) {
    auto running = serve(TestHandler{});
    std::string request =
        "GET /u HTTP/1.1\r\nHost: a\r\nConnection: Upgrade, HTTP2-Settings\r\nUpgrade: h2c\r\n"
        "HTTP2-Settings: AAMAAABkAAQAoAAAAAIAAAAA\r\n\r\nnot a preface at all, just text\r\n\r\n";
    std::string answer = raw_exchange(running.port, request);
    ASSERT_EQ(answer.rfind("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u) << answer;
    // The 101 answer is HTTP/1.1 text; frames begin after its empty line, hence the 4 skipped
    // bytes. The server has already switched when it reads the broken preface, so it has to report
    // the error as a GOAWAY frame.
    auto types = frame_types(answer.substr(answer.find("\r\n\r\n") + 4));
    EXPECT_NE(std::find(types.begin(), types.end(), 0x7), types.end());
}

// A frame as it goes on the wire: 24-bit length, type, flags, stream id.
std::string frame(int type, int flags, std::uint32_t stream_id, const std::string& payload) {
    std::string out;
    // The highest byte goes first, as it does for the stream id. A HEADERS frame with flags 5 on
    // stream 5 and a 6 byte payload starts 00 00 06 01 05 00 00 00 05.
    out += static_cast<char>((payload.size() >> 16) & 0xFF);
    out += static_cast<char>((payload.size() >> 8) & 0xFF);
    out += static_cast<char>(payload.size() & 0xFF);
    out += static_cast<char>(type);
    out += static_cast<char>(flags);
    for (int shift : {24, 16, 8, 0}) out += static_cast<char>((stream_id >> shift) & 0xFF);
    return out + payload;
}

// GET / over http: ":method GET", ":scheme http" and ":path /" by header-table index, ":authority a" as a
// literal with an indexed name.
const std::string kGetRoot = std::string(
    "\x82\x86\x84\x01\x01"
    "a",
    6);
constexpr int kHeaders = 0x1, kSettings = 0x4, kGoaway = 0x7;
// Flags share numbers with the types above but sit in another byte of the frame. Both together
// make 0x5: a whole request in one frame, with no body and no further header block to follow.
constexpr int kEndStream = 0x1, kEndHeaders = 0x4;

// The error code of the first GOAWAY among the answer's frames; -1 when there is none.
long goaway_error(const std::string& bytes) {
    std::size_t at = 0;
    while (at + 9 <= bytes.size()) {
        auto byte = [&](std::size_t i) { return static_cast<unsigned long>(static_cast<unsigned char>(bytes[i])); };
        std::size_t length = (byte(at) << 16) | (byte(at + 1) << 8) | byte(at + 2);
        // A GOAWAY payload starts with the last stream id in 4 bytes, then the error code in 4
        // more. After the 9 byte header the code is at offsets 13 to 16, and the size check makes
        // sure they have arrived.
        if (byte(at + 3) == kGoaway && at + 9 + 8 <= bytes.size())
            return static_cast<long>((byte(at + 13) << 24) | (byte(at + 14) << 16) | (byte(at + 15) << 8) |
                                     byte(at + 16));
        at += 9 + length;
    }
    return -1;
}

TEST(NetHttp2, StreamIdLowerThanAnOpenedOneIsAConnectionError) {
    auto running = serve(TestHandler{});
    const int headers_flags = kEndStream | kEndHeaders;
    // Stream 5 opens first, so 3 is no longer usable. HTTP/2 wants a client's new stream ids to
    // increase, and treats a breach as an error of the whole connection, not of one stream.
    std::string answer = raw_exchange(running.port, kPreface + frame(kSettings, 0, 0, "") +
                                                        frame(kHeaders, headers_flags, 5, kGetRoot) +
                                                        frame(kHeaders, headers_flags, 3, kGetRoot));
    EXPECT_EQ(goaway_error(answer), 0x1) << "no GOAWAY with PROTOCOL_ERROR";  // and the server closed: read ended
}

TEST(NetHttp2, StreamIdsInIncreasingOrderWithGapsAreServed) {
    auto running = serve(TestHandler{});
    const int headers_flags = kEndStream | kEndHeaders;
    boost::asio::io_context io;
    // Uses its own socket, as the server has no reason to close after two good requests and
    // raw_exchange returns only on a close.
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), running.port});
    boost::asio::write(socket, boost::asio::buffer(kPreface + frame(kSettings, 0, 0, "") +
                                                   frame(kHeaders, headers_flags, 3, kGetRoot) +
                                                   frame(kHeaders, headers_flags, 9, kGetRoot)));
    // Both answers (HEADERS on 3 and 9) arrive and no GOAWAY: read frames until both streams ended.
    std::string answer;
    std::set<std::uint32_t> ended;
    while (ended.size() < 2) {
        char chunk[4096];
        boost::system::error_code error;
        std::size_t n = socket.read_some(boost::asio::buffer(chunk), error);
        // A close by the server counts as an error here, so the test stops with a message instead
        // of waiting for streams that cannot end any more.
        ASSERT_FALSE(error) << error.message();
        answer.append(chunk, n);
        // A read can stop in the middle of a frame, so the bytes collected so far are walked again
        // from the start after each read, and the set is rebuilt with them.
        std::size_t at = 0;
        ended.clear();
        while (at + 9 <= answer.size()) {
            auto byte = [&](std::size_t i) {
                return static_cast<std::uint32_t>(static_cast<unsigned char>(answer[i]));
            };
            std::size_t length = (byte(at) << 16) | (byte(at + 1) << 8) | byte(at + 2);
            // The top bit of the stream id field is reserved and masked off, which leaves 31 bits.
            std::uint32_t stream = ((byte(at + 5) & 0x7F) << 24) | (byte(at + 6) << 16) | (byte(at + 7) << 8) |
                                   byte(at + 8);
            bool answer_frame = byte(at + 3) == kHeaders || byte(at + 3) == 0x0;  // HEADERS or DATA
            // The type has to be checked first, because the same bit means an acknowledgement on
            // SETTINGS and PING frames.
            if (answer_frame && (byte(at + 4) & kEndStream)) ended.insert(stream);
            at += 9 + length;
        }
    }
    EXPECT_EQ(ended, (std::set<std::uint32_t>{3, 9}));
    EXPECT_EQ(goaway_error(answer), -1);
}

// The first line decides: the HTTP/2 preface, HTTP/1.0 or HTTP/1.1; a request line naming any other
// version is closed unanswered, while a malformed request keeps its 400.
TEST(NetFirstLine, UnknownProtocolsAreClosedWithoutAnAnswer) {
    auto running = serve(TestHandler{});
    struct Case {
        std::string bytes;
        // The last two cases end in different ways: HTTP/1.0 closes by default, HTTP/1.1 has to
        // ask for it. A line with no version at all counts as malformed and gets a 400, not a
        // silent close.
        std::string answer_starts;  // empty: closed without a byte
    } cases[] = {
        {"INVALID CONNECTION PREFACE\r\n\r\n", ""},
        {"PRI * HTTP/2.0\r\n\r\nXX\r\n\r\n", ""},
        {"GET / HTTP/2.0\r\nHost: a\r\n\r\n", ""},
        {"GET / HTTP/1.2\r\nHost: a\r\n\r\n", ""},
        {"GET /\r\n\r\n", "HTTP/1.1 400 "},
        {"GET / HTTP/1.1\r\nHost a\r\n\r\n", "HTTP/1.1 400 "},
        {"GET / HTTP/1.0\r\n\r\n", "HTTP/1.0 200 "},
        {"GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 "},
    };
    for (const auto& c : cases) {
        std::string answer = raw_exchange(running.port, c.bytes);
        // The empty case needs its own comparison: a search for an empty prefix succeeds on every
        // answer and would let unwanted bytes pass.
        if (c.answer_starts.empty()) EXPECT_EQ(answer, "") << c.bytes;
        else EXPECT_EQ(answer.rfind(c.answer_starts, 0), 0u) << c.bytes << " -> " << answer;
    }
}

}  // namespace
}  // namespace jox::net::testing
