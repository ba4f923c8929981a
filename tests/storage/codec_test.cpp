/*
 * Pins to_lower_hex to two lowercase digits per byte, zero bytes and empty input included.
 */
#include "storage/codec.hpp"

#include <gtest/gtest.h>

namespace jox::storage {
namespace {

TEST(StorageCodec, HexIsLowercaseTwoDigitsPerByte) {
    EXPECT_EQ(to_lower_hex(std::string("\x00\x0f\xab\xff", 4)), "000fabff");
    EXPECT_EQ(to_lower_hex(""), "");
}

}  // namespace
}  // namespace jox::storage
