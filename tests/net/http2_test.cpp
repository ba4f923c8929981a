// HTTP/2 on the listener: prior knowledge, h2c upgrade, concurrent streams and protocol errors.
#include <future>

#include "net/echo_handler.hpp"
#include "net/test_support.hpp"

namespace jox::net::testing {
namespace {

const std::string kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

TEST(NetHttp2, CurlPriorKnowledge) {
    auto running = serve(TestHandler{});
    auto result = run_command("curl -s --http2-prior-knowledge -w '[v=%{http_version}]' -H 'Content-Type: text/x-test' "
                              "--data-binary 'abc' '" + running.base() + "/p?q=1'");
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
    EXPECT_NE(result.output.find("version=2\nmethod=GET\ntarget=/up1\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("version=2\nmethod=GET\ntarget=/up2\n"), std::string::npos) << result.output;
    EXPECT_EQ(count_of(result.output, "[v=2]"), 2u);
}

TEST(NetHttp2, NghttpUpgradeAndPriorKnowledge) {
    auto running = serve(TestHandler{});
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
        response.body = std::string(request.headers.value_or("Cookie", "-")) + "|" +
                        std::to_string(std::count_if(request.headers.fields().begin(), request.headers.fields().end(),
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
    EXPECT_EQ(std::stoul(result.output), 3u << 20);
}

TEST(NetHttp2, StreamsOfOneConnectionRunConcurrently) {
    std::promise<void> release;
    struct Handler {
        std::promise<void>* release;
        TestHandler inner;
        Response operator()(Request& request) const {
            // The blocked /wait stream can only finish if /release runs while it waits.
            if (request.path() == "/release") release->set_value();
            return inner(request);
        }
    };
    auto running = serve(Handler{&release, TestHandler{release.get_future().share()}});
    auto result = run_command("nghttp " + running.base() + "/wait " + running.base() + "/release");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find("released\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("target=/release\n"), std::string::npos) << result.output;
}

TEST(NetHttp2, HeadAnswerHasNoBody) {
    auto running = serve(TestHandler{});
    auto result = run_command("curl -s -I --http2-prior-knowledge " + running.base() + "/h");
    EXPECT_EQ(result.output.rfind("HTTP/2 200", 0), 0u) << result.output;
    EXPECT_EQ(result.output.find("method=HEAD"), std::string::npos);
}

TEST(NetHttp2, OversizedBodyAndHeadersAreRefused) {
    ServerOptions options;
    options.max_body_bytes = 1024;
    options.max_header_bytes = 2048;
    auto running = serve(TestHandler{}, options);
    auto body = run_command("head -c 5000 /dev/zero | curl -s -o /dev/null -w '%{http_code}' --http2-prior-knowledge "
                            "--data-binary @- " + running.base() + "/b");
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
    while (at + 9 <= bytes.size()) {
        auto length = (static_cast<unsigned char>(bytes[at]) << 16) | (static_cast<unsigned char>(bytes[at + 1]) << 8) |
                      static_cast<unsigned char>(bytes[at + 2]);
        types.push_back(static_cast<unsigned char>(bytes[at + 3]));
        at += 9 + length;
    }
    return types;
}

TEST(NetHttp2, GarbageAfterPrefaceEndsConnectionWithGoaway) {
    auto running = serve(TestHandler{});
    std::string answer = raw_exchange(running.port, kPreface + std::string(64, '\xee'));
    auto types = frame_types(answer);
    EXPECT_NE(std::find(types.begin(), types.end(), 0x7), types.end()) << "no GOAWAY among " << types.size() << " frames";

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
    auto types = frame_types(answer.substr(answer.find("\r\n\r\n") + 4));
    EXPECT_NE(std::find(types.begin(), types.end(), 0x7), types.end());
}

}  // namespace
}  // namespace jox::net::testing
