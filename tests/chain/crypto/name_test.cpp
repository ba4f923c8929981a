// Name encoding: published values, round trips and refused texts.
#include "chain/crypto/name.hpp"

#include <gtest/gtest.h>
#include <openssl/rand.h>

namespace jox::chain {
namespace {

// A name packs twelve characters of 5 bits and a thirteenth of 4 bits, the first one highest. The
// symbols are . = 0, 1-5 = 1 to 5 and a-z = 6 to 31. So "a.b" is 6 << 59 plus 7 << 49, or
// 0x300E000000000000.
TEST(ChainCryptoName, EncodesPublishedValues) {
    const std::pair<std::string, std::uint64_t> table[] = {
        {"", 0},
        {"eosio", 6138663577826885632ULL},
        {"eosio.token", 6138663591592764928ULL},
        {"active", 3617214756542218240ULL},
        {"transfer", 14829575313431724032ULL},
        {"quv.token", 13165724656924622848ULL},
        {"zzzzzzzzzzzzj", 0xffffffffffffffffULL},
        {"1", 0x0800000000000000ULL},
        {"a.b", 0x300E000000000000ULL},
        {"............1", 1ULL},
    };
    for (const auto& [text, value] : table) {
        auto encoded = name_from_string(text);
        ASSERT_TRUE(encoded.ok()) << text << ": " << encoded.message();
        EXPECT_EQ(encoded.value(), value) << text;
        EXPECT_EQ(name_to_string(value), text);
    }
}

// A trailing dot adds only zero bits, so "eosio." would share its value with "eosio" and could not
// round trip. The thirteenth character has 4 bits, so j (15) is the last that fits and k (16) is
// refused.
TEST(ChainCryptoName, RefusesInvalidNames) {
    const std::pair<std::string, std::string> table[] = {
        {"Eosio", "invalid name: only . 1-5 a-z are allowed"},
        {"eos6", "invalid name: only . 1-5 a-z are allowed"},
        {"pool account", "invalid name: only . 1-5 a-z are allowed"},
        {"pool\"x", "invalid name: only . 1-5 a-z are allowed"},
        {"abcdefghijklmn", "invalid name: longer than 13 characters"},
        {"abcdefghijklk", "invalid name: 13th character must be one of . 1-5 a-j"},
        {"eosio.", "invalid name: trailing dot"},
        {".", "invalid name: trailing dot"},
    };
    for (const auto& [text, message] : table) {
        auto encoded = name_from_string(text);
        ASSERT_FALSE(encoded.ok()) << text;
        EXPECT_EQ(encoded.message(), message) << text;
    }
}

// 12 * 5 + 4 = 64 bits leaves no unused pattern, so any random value must have a valid text.
TEST(ChainCryptoName, EveryValueRoundTrips) {
    for (int i = 0; i < 2000; ++i) {
        std::uint64_t value = 0;
        // RAND_bytes returns 1 on success; otherwise the value would not be random.
        ASSERT_EQ(RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value), 1);
        const std::string text = name_to_string(value);
        auto back = name_from_string(text);
        ASSERT_TRUE(back.ok()) << text;
        EXPECT_EQ(back.value(), value) << text;
    }
}

}  // namespace
}  // namespace jox::chain
