// Broken gRPC framing sent by a raw HTTP/2 client (curl): each gets a gRPC status, never a crash.
#include <fstream>

#include "echo_service.hpp"

namespace jox::grpc::testing {
namespace {

// extra_header is pasted into the curl command as a whole option, so an empty one adds nothing.
// expected is a piece of text to find in curl's output.
struct FrameCase {
    const char* name;
    std::string body;
    const char* extra_header;
    const char* expected;
    friend void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }
};

// Lists the five bytes one by one, high byte first, so zero bytes are kept: a length of 10 gives
// 0, 0, 0, 10 after the flag.
std::string prefix(int flag, std::uint32_t length) {
    return {static_cast<char>(flag), static_cast<char>(length >> 24), static_cast<char>((length >> 16) & 0xFF),
            static_cast<char>((length >> 8) & 0xFF), static_cast<char>(length & 0xFF)};
}

class GrpcRawFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(GrpcRawFrame, AnswersGrpcStatus) {
    EchoServer server;
    const auto& c = GetParam();
    std::string file = ::testing::TempDir() + "grpc_body_" + c.name + "_" + std::to_string(server.running.port);
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // curl opens it. The body goes through a file because a command line cannot carry zero bytes.
    std::ofstream(file, std::ios::binary) << c.body;
    auto result = net::testing::run_command(
        "curl -s -i --http2-prior-knowledge -H 'Content-Type: application/grpc' -H 'TE: trailers' " +
        std::string(c.extra_header) + " --data-binary @" + file + " " + server.running.base() + "/jox.test.Echo/Say");
    std::remove(file.c_str());
    EXPECT_NE(result.output.find(c.expected), std::string::npos) << result.output;
    // A second request on a new connection shows that the server still answers after the broken
    // frame.
    auto fresh = net::testing::run_command("curl -s " + server.running.base() + "/x");
    EXPECT_EQ(fresh.output, "http route");
}

// DeclaredTooLarge sends three bytes but claims 2147483647, and must be refused for its size, not
// as truncated. NotProtobuf is framed correctly, with length 3 matching, and fails only in
// decoding. Good is field 1, length 2, "hi": four bytes in all.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrpcRawFrame,
    ::testing::Values(FrameCase{"Empty", "", "", "grpc-status: 13"},
                      FrameCase{"TruncatedPrefix", std::string("\0\0\0", 3), "", "grpc-status: 13"},
                      FrameCase{"ShorterThanDeclared", prefix(0, 10) + "abc", "",
                                "grpc-message: grpc: truncated message"},
                      FrameCase{"LongerThanDeclared", prefix(0, 1) + "abc", "", "grpc-status: 13"},
                      FrameCase{"CompressedWithoutEncoding", prefix(1, 1) + "a", "", "grpc-status: 13"},
                      FrameCase{"CompressedGzip", prefix(1, 1) + "a", "-H 'grpc-encoding: gzip'", "grpc-status: 12"},
                      FrameCase{"DeclaredTooLarge", prefix(0, 0x7fffffff) + "abc", "", "grpc-status: 8"},
                      FrameCase{"NotProtobuf", prefix(0, 3) + "\xff\xff\xff", "", "grpc-status: 13"},
                      FrameCase{"Good", prefix(0, 4) + "\x0a\x02hi", "", "grpc-status: 0"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace jox::grpc::testing
