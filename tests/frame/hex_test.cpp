/*
 * Checks hex encoding and decoding against fixed strings, including empty input and refused input.
 */
#include "frame/hex.hpp"

#include <gtest/gtest.h>

namespace jox {
namespace {

TEST(Hex, LowercaseTwoDigitsPerByte) {
    // The explicit length 4 keeps the leading zero byte, at which a plain literal would end as
    // empty.
    EXPECT_EQ(to_hex(std::string("\x00\x0f\xab\xff", 4)), "000fabff");
    EXPECT_EQ(to_hex(""), "");
}

TEST(Hex, DecodesBothCasesAndRefusesBadInput) {
    EXPECT_EQ(from_hex("00ff7Fa0").value(), std::string("\x00\xff\x7f\xa0", 4));
    EXPECT_EQ(to_hex(std::string("\x00\xff\x7f\xa0", 4)), "00ff7fa0");
    EXPECT_EQ(from_hex("").value(), "");
    EXPECT_EQ(from_hex("abc").message(), "encoding/hex: odd length hex string");
    EXPECT_EQ(from_hex("zz").message(), "encoding/hex: invalid byte in hex string");
    EXPECT_FALSE(from_hex("0g").ok());
}

}  // namespace
}  // namespace jox
