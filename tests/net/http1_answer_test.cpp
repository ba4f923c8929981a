// The directly written keep-alive answer is byte for byte what the message serializer writes for the
// same answer, and every answer it declines still goes the serializer's way.
#include "net/http1_answer.hpp"

#include <string>
#include <vector>

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

namespace jox::net {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

// The answer as the session builds and serializes its message for a keep-alive HTTP/1.1 request.
std::string serialized(Response answer, bool is_head) {
    http::response<http::string_body> message;
    message.version(11);
    message.result(static_cast<unsigned>(answer.status));
    // insert puts a repeated name right behind the last field of that name, so Set-Cookie, X-B,
    // set-cookie would come out with both cookies side by side, not in the order given.
    for (const auto& [name, value] : answer.headers.fields()) message.insert(name, value);
    message.keep_alive(true);
    // This test comes before the HEAD one because 1xx, 204 and 304 answers get neither a body nor
    // a Content-Length, whichever method asked.
    const bool no_body = answer.status < 200 || answer.status == 204 || answer.status == 304;
    if (no_body) {
    } else if (is_head) {
        // HEAD states the length of the body it leaves out: "404 page not found" gives
        // Content-Length: 18 and no body bytes.
        message.content_length(answer.body.size());
    } else {
        message.body() = std::move(answer.body);
        // Takes Content-Length from the message's own body, so the body has to be moved in first.
        message.prepare_payload();
    }
    std::string out;
    http::serializer<false, http::string_body> serializer(message);
    beast::error_code error;
    do {
        serializer.next(error, [&](beast::error_code&, const auto& buffers) {
            for (auto buffer : beast::buffers_range_ref(buffers))
                out.append(static_cast<const char*>(buffer.data()), buffer.size());
            // Consuming exactly what was copied is what moves the serializer on; without it next
            // would hand out the same bytes again.
            serializer.consume(boost::asio::buffer_size(buffers));
        });
    } while (!error && !serializer.is_done());
    return out;
}

Response answer_of(int status, std::vector<Headers::Field> fields, std::string body) {
    Response answer;
    answer.status = status;
    for (auto& [name, value] : fields) answer.headers.add(name, value);
    answer.body = std::move(body);
    return answer;
}

TEST(Http1Answer, WritesWhatTheSerializerWrites) {
    const std::vector<Headers::Field> cors{
        {"Access-Control-Allow-Origin", "*"},
        {"Access-Control-Max-Age", "86400"},
        {"Access-Control-Allow-Methods", "*"},
        {"Access-Control-Allow-Headers", "*"},
        {"Access-Control-Allow-Credentials", "true"},
        {"Content-Type", "application/json; charset=utf-8"},
        {"x-lower-case", "v"},
        {"Retry-After", "1"},
        {"Empty", ""},
    };
    // The list holds an empty and a 100000 byte body, statuses that forbid a body (100, 101, 204,
    // 304), and 599 and 999, which have no standard reason phrase. 100 and 999 are the outermost
    // statuses accepted; 99 and 1000 are declined in the next test.
    const std::vector<Response> answers{
        answer_of(200, cors, R"({"code":200,"message":"Response success","result":"pong success"})"),
        answer_of(200, {}, ""),
        answer_of(200, {{"Content-Type", "text/plain"}}, std::string(100000, 'x')),
        answer_of(404, {{"Content-Type", "text/plain"}}, "404 page not found"),
        answer_of(301, {{"Location", "/a/b"}}, "<a href=\"/a/b\">Moved Permanently</a>.\n\n"),
        answer_of(503, {{"Retry-After", "1"}}, "busy\n"),
        answer_of(204, {{"X-A", "1"}}, ""),
        answer_of(304, {}, ""),
        answer_of(101, {}, ""),
        answer_of(599, {}, "odd"),
        answer_of(999, {}, ""),
        answer_of(100, {}, ""),
    };
    for (bool is_head : {false, true}) {
        for (const auto& answer : answers) {
            // The text already in the buffer shows that the answer is appended and earlier bytes
            // survive.
            std::string out = "kept";
            ASSERT_TRUE(append_keep_alive_answer(out, answer, is_head)) << answer.status;
            EXPECT_EQ(out, "kept" + serialized(answer, is_head)) << answer.status << (is_head ? " HEAD" : "");
        }
    }
}

TEST(Http1Answer, LeavesUncommonAnswersToTheSerializer) {
    // Each entry has one reason to be declined: a status without three digits, a field that sets
    // framing or connection handling, a name repeated in another case, a value with outer blanks
    // or a line break, an empty name, or a very long value.
    const std::vector<Response> declined{
        answer_of(99, {}, ""),
        answer_of(1000, {}, ""),
        answer_of(200, {{"Connection", "close"}}, ""),
        answer_of(200, {{"content-length", "3"}}, "abc"),
        answer_of(200, {{"Transfer-Encoding", "chunked"}}, "abc"),
        answer_of(200, {{"Set-Cookie", "a=1"}, {"X-B", "2"}, {"set-cookie", "b=2"}}, ""),
        answer_of(200, {{"X-A", " padded"}}, ""),
        answer_of(200, {{"X-A", "padded\t"}}, ""),
        answer_of(200, {{"X-A", "split\r\nX-B: 1"}}, ""),
        answer_of(200, {{"", "nameless"}}, ""),
        answer_of(200, {{"X-A", std::string(70000, 'v')}}, ""),
    };
    for (const auto& answer : declined) {
        std::string out = "kept";
        EXPECT_FALSE(append_keep_alive_answer(out, answer, false)) << answer.headers.fields().size();
        // A declined answer must leave no partial bytes, since the serializer's output would then
        // follow them.
        EXPECT_EQ(out, "kept");
    }
}

}  // namespace
}  // namespace jox::net
