// The protocol split of the listener, seen from curl: which side answers each (protocol, content type).
#include "echo_service.hpp"

namespace jox::grpc::testing {
namespace {

// The name labels the case, curl_protocol and content_type shape the request, and expected is
// looked for in the whole curl output.
struct SplitCase {
    const char* name;
    const char* curl_protocol;
    const char* content_type;  // empty: none sent
    const char* expected;      // text that must be in the answer's headers or body
    // GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
    // struct's raw bytes.
    friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
};

class GrpcSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(GrpcSplit, RoutesTheRequest) {
    EchoServer server;
    const auto& c = GetParam();
    // curl adds a form content type of its own to --data-binary; a header with nothing after the
    // colon removes it, so the empty case really sends none.
    std::string type = *c.content_type ? std::string("-H 'Content-Type: ") + c.content_type + "' "
                                       : "-H 'Content-Type:' ";
    auto result = net::testing::run_command("curl -s -i " + std::string(c.curl_protocol) + " " + type +
                                            "--data-binary 'x' " + server.running.base() + "/jox.test.Echo/Nope");
    EXPECT_NE(result.output.find(c.expected), std::string::npos) << result.output;
    // Compared by text, not by pointer. An HTTP answer must also carry no gRPC status, so a reply
    // with both marks fails.
    if (std::string_view(c.expected) == "http route") {
        EXPECT_EQ(result.output.find("grpc-status"), std::string::npos);
    }
}

constexpr const char* kH1 = "--http1.1";
constexpr const char* kH2 = "--http2-prior-knowledge";
// Status 12 is UNIMPLEMENTED: the gRPC side took the call and does not know the method Nope.
constexpr const char* kGrpc = "grpc-status: 12";
constexpr const char* kHttp = "http route";

// Over HTTP/2, types that start with lower-case application/grpc reach the gRPC side, even
// grpc-web and grpc-foo, which it then refuses itself. Over HTTP/1.1 the same types go to the HTTP
// route.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrpcSplit,
    ::testing::Values(SplitCase{"H2Grpc", kH2, "application/grpc", kGrpc},
                      SplitCase{"H2GrpcProto", kH2, "application/grpc+proto", kGrpc},
                      SplitCase{"H2GrpcWebRefusedByGrpc", kH2, "application/grpc-web", "grpc-status: 3"},
                      SplitCase{"H2GrpcFooRefusedByGrpc", kH2, "application/grpc-foo", "HTTP/2 415"},
                      SplitCase{"H2Json", kH2, "application/json", kHttp},
                      SplitCase{"H2UpperCaseGrpc", kH2, "Application/grpc", kHttp}, SplitCase{"H2None", kH2, "", kHttp},
                      SplitCase{"H1Grpc", kH1, "application/grpc", kHttp},
                      SplitCase{"H1GrpcProto", kH1, "application/grpc+proto", kHttp},
                      SplitCase{"H1GrpcWeb", kH1, "application/grpc-web", kHttp},
                      SplitCase{"H1Json", kH1, "application/json", kHttp}, SplitCase{"H1None", kH1, "", kHttp}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GrpcSplitUnit, IsGrpcRequest) {
    net::Request request;
    request.version_major = 2;
    request.headers.add("content-type", "application/grpc-web+proto");
    EXPECT_TRUE(is_grpc_request(request));
    request.version_major = 1;
    EXPECT_FALSE(is_grpc_request(request));
    request.version_major = 2;
    // The version is 2 again, so only the capitals in the value can make this false.
    request.headers.set("Content-Type", "application/gRPC");
    EXPECT_FALSE(is_grpc_request(request));
}

}  // namespace
}  // namespace jox::grpc::testing
