/*
 * Pins the unpadded URL-safe base64 codec both ways: known bytes and text must convert exactly,
 * and malformed text must decode to no value.
 */
#include "auth/base64url.hpp"

#include <gtest/gtest.h>

namespace jox::auth {
namespace {

TEST(Base64Url, KnownVectorsBothWays) {
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {{"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"},
                 {"\xfb\xff", "-_8"}, {R"({"alg":"HS256","typ":"JWT"})", "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9"}};
    for (const auto& c : cases) {
        EXPECT_EQ(base64url_encode(c.bytes), c.text);
        auto back = base64url_decode(c.text);
        ASSERT_TRUE(back.has_value()) << c.text;
        EXPECT_EQ(*back, c.bytes);
    }
}

TEST(Base64Url, RefusesPaddingForeignCharactersAndBadLengths) {
    // "Zh" has valid characters, but 'h' is 33, binary 100001: its low four bits belong to no byte
    // and must be zero.
    for (std::string bad : {"Zg==", "Zm9v+", "Zm9v/", "Z", "Zm9vY", "Zh", "a b"})
        EXPECT_FALSE(base64url_decode(bad).has_value()) << bad;
}

}  // namespace
}  // namespace jox::auth
