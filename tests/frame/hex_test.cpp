#include "frame/hex.hpp"

#include <gtest/gtest.h>

namespace jox {
namespace {

TEST(Hex, LowercaseTwoDigitsPerByte) {
    EXPECT_EQ(to_lower_hex(std::string("\x00\x0f\xab\xff", 4)), "000fabff");
    EXPECT_EQ(to_lower_hex(""), "");
}

}  // namespace
}  // namespace jox
