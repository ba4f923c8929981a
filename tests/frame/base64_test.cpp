/*
 * Checks base64 in two forms: the URL alphabet without padding, and the standard alphabet with it.
 * Tables of byte and text pairs are encoded, decoded and compared, and malformed texts must come
 * back as a failed result.
 */
#include "frame/base64.hpp"

#include <gtest/gtest.h>

namespace jox {
namespace {

TEST(Base64Url, KnownVectorsBothWays) {
    // The pair "-_8" reaches the two characters in which the alphabets differ: bytes fb ff split
    // into the six-bit groups 62, 63 and 60.
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {{"", ""},
                 {"f", "Zg"},
                 {"fo", "Zm8"},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg"},
                 {"\xfb\xff", "-_8"},
                 {R"({"alg":"HS256","typ":"JWT"})", "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9"}};
    for (const auto& c : cases) {
        EXPECT_EQ(base64url_encode(c.bytes), c.text);
        auto back = base64url_decode(c.text);
        ASSERT_TRUE(back.has_value()) << c.text;
        EXPECT_EQ(*back, c.bytes);
    }
}

TEST(Base64Url, RefusesPaddingForeignCharactersAndBadLengths) {
    // "Z" and "Zm9vY" leave one character over, whose six bits cannot fill a byte. "Zh" has a
    // valid length but ends in non-zero spare bits; only "Zg" stands for "f".
    for (std::string bad : {"Zg==", "Zm9v+", "Zm9v/", "Z", "Zm9vY", "Zh", "a b"})
        EXPECT_FALSE(base64url_decode(bad).has_value()) << bad;
}

TEST(Base64Std, EncodesWithPaddingAndReadsBack) {
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xfb\xff\xbf", "+/+/"}};
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.bytes), c.text);
        auto back = base64_decode_strict(c.text);
        ASSERT_TRUE(back.ok()) << c.text;
        EXPECT_EQ(*back, c.bytes);
    }
}

TEST(Base64Strict, Table) {
    struct Case {
        std::string text;
        bool ok;
        std::string bytes;
    };
    const Case cases[] = {
        {"", true, ""},
        {"Zg==", true, "f"},
        {"Zm8=", true, "fo"},
        {"Zm9v", true, "foo"},
        {"+/+/", true, "\xfb\xff\xbf"},
        {"Zm9", false, ""},       // length not a multiple of 4
        {"Zm9v!A==", false, ""},  // invalid character
        {"Z===", false, ""},      // too much padding
        {"Zg=a", false, ""},      // data after padding
        {"Zg==Zg==", false, ""},  // padding inside
        {"Zh==", false, ""},      // non-zero trailing bits
        {"Zm9-", false, ""},      // URL alphabet is not standard
    };
    for (const auto& c : cases) {
        auto r = base64_decode_strict(c.text);
        EXPECT_EQ(r.ok(), c.ok) << c.text;
        // EXPECT_EQ does not stop the test, so the result is checked again before it is
        // dereferenced.
        if (c.ok && r.ok()) {
            EXPECT_EQ(*r, c.bytes) << c.text;
        }
    }
}

}  // namespace
}  // namespace jox
