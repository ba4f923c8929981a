// The gRPC message prefix and grpc-message encoding.
#include "grpc/framing.hpp"

#include <gtest/gtest.h>

namespace jox::grpc {
namespace {

// Builds a string from numbers, zero bytes included; a plain literal turned into a std::string
// would stop at the first zero. Taking int lets a case write 0xff without a narrowing error.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// One body and the result expected of it. The last field is the unpacked message when code is -1
// and the status message otherwise. PrintTo makes a failure show the case's name instead of its
// raw bytes.
struct UnpackCase {
    const char* name;
    std::string body;
    std::string encoding;
    int code;  // -1: the message comes out
    std::string message_or_text;
    friend void PrintTo(const UnpackCase& c, std::ostream* os) { *os << c.name; }
};

class GrpcUnpack : public ::testing::TestWithParam<UnpackCase> {};

TEST_P(GrpcUnpack, GivesMessageOrStatus) {
    const auto& c = GetParam();
    // The limit of 16 is what the AtLimit and OverLimit cases are built around: a declared length
    // of 16 passes, 17 is refused.
    auto result = unpack_unary(c.body, c.encoding, 16);
    if (c.code < 0) {
        ASSERT_TRUE(std::holds_alternative<std::string_view>(result));
        EXPECT_EQ(std::get<std::string_view>(result), c.message_or_text);
    } else {
        ASSERT_TRUE(std::holds_alternative<Status>(result));
        EXPECT_EQ(std::get<Status>(result).code, c.code);
        EXPECT_EQ(std::get<Status>(result).message, c.message_or_text);
    }
}

// A body starts with a flag byte and a four-byte big-endian length. OverLimit and
// HugeDeclaredLength carry no message bytes at all, yet expect code 8 rather than the 13 of a
// truncated message: the declared length must be checked against the limit before the bytes are
// counted. A set flag gives 13 when no real encoding is named, but 12 when the named one is not
// supported.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrpcUnpack,
    ::testing::Values(
        UnpackCase{"Message", bytes({0, 0, 0, 0, 3}) + "abc", "", -1, "abc"},
        UnpackCase{"EmptyMessage", bytes({0, 0, 0, 0, 0}), "", -1, ""},
        UnpackCase{"AtLimit", bytes({0, 0, 0, 0, 16}) + std::string(16, 'm'), "", -1, std::string(16, 'm')},
        UnpackCase{"NoBody", "", "", 13, "grpc: request has no message"},
        UnpackCase{"TruncatedPrefix", bytes({0, 0, 0}), "", 13, "grpc: truncated message prefix"},
        UnpackCase{"ShortMessage", bytes({0, 0, 0, 0, 9}) + "abc", "", 13, "grpc: truncated message"},
        UnpackCase{"TrailingBytes", bytes({0, 0, 0, 0, 1}) + "abc", "", 13,
                   "grpc: more than one message in a unary request"},
        UnpackCase{"OverLimit", bytes({0, 0, 0, 0, 17}), "", 8, "grpc: received message larger than max (17 vs. 16)"},
        UnpackCase{"HugeDeclaredLength", bytes({0, 0xff, 0xff, 0xff, 0xff}), "", 8,
                   "grpc: received message larger than max (4294967295 vs. 16)"},
        UnpackCase{"CompressedWithoutEncoding", bytes({1, 0, 0, 0, 1}) + "a", "", 13,
                   "grpc: compressed flag set with identity or empty encoding"},
        UnpackCase{"CompressedIdentity", bytes({1, 0, 0, 0, 1}) + "a", "identity", 13,
                   "grpc: compressed flag set with identity or empty encoding"},
        UnpackCase{"CompressedGzip", bytes({1, 0, 0, 0, 1}) + "a", "gzip", 12,
                   "grpc: Decompressor is not installed for grpc-encoding \"gzip\""},
        UnpackCase{"BadFlag", bytes({2, 0, 0, 0, 1}) + "a", "", 13, "grpc: invalid compressed flag"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GrpcFraming, FramesAMessage) {
    EXPECT_EQ(frame_message("abc"), bytes({0, 0, 0, 0, 3}) + "abc");
    // 300 is 1 * 256 + 44, so the last two length bytes are 1 and 44; a little-endian prefix would
    // fail here.
    EXPECT_EQ(frame_message(std::string(300, 'x')).substr(0, 5), bytes({0, 0, 0, 1, 44}));
}

// The percent sign is itself escaped so that decoding is unambiguous, and the check mark becomes
// one escape for each of its three UTF-8 bytes.
TEST(GrpcFraming, PercentEncodesTheStatusMessage) {
    EXPECT_EQ(percent_encode("plain text: ok"), "plain text: ok");
    EXPECT_EQ(percent_encode("100% \xe2\x9c\x93\n"), "100%25 %E2%9C%93%0A");
    EXPECT_EQ(percent_decode("100%25 %E2%9C%93%0A"), "100% \xe2\x9c\x93\n");
    // Malformed escapes stay as they are instead of failing: "zz" is not hexadecimal, and "%4"
    // ends after one digit.
    EXPECT_EQ(percent_decode("bad %zz and %4"), "bad %zz and %4");
}

}  // namespace
}  // namespace jox::grpc
