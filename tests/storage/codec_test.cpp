#include "storage/codec.hpp"

#include <gtest/gtest.h>

namespace jox::storage {
namespace {

TEST(StorageCodec, HexIsLowercaseTwoDigitsPerByte) {
    EXPECT_EQ(to_lower_hex(std::string("\x00\x0f\xab\xff", 4)), "000fabff");
    EXPECT_EQ(to_lower_hex(""), "");
}

TEST(StorageCodec, Base64StrictTable) {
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
        {"Zm9", false, ""},         // length not a multiple of 4
        {"Zm9v!A==", false, ""},    // invalid character
        {"Z===", false, ""},        // too much padding
        {"Zg=a", false, ""},        // data after padding
        {"Zg==Zg==", false, ""},    // padding inside
        {"Zh==", false, ""},        // non-zero trailing bits
        {"Zm9-", false, ""},        // URL alphabet is not standard
    };
    for (const auto& c : cases) {
        auto r = decode_base64_strict(c.text);
        EXPECT_EQ(r.ok(), c.ok) << c.text;
        if (c.ok && r.ok()) {
            EXPECT_EQ(*r, c.bytes) << c.text;
        }
    }
}

}  // namespace
}  // namespace jox::storage
