// Key texts: published vectors, refused texts, and the rule that private keys are never printable.
#include "chain/crypto/keys.hpp"

#include <ostream>

#include <gtest/gtest.h>

#include "chain/crypto/base58.hpp"
#include "chain/crypto/key_text.hpp"
#include "test_support.hpp"

namespace jox::chain {
namespace {

using test::hex_bytes;

// The well-known development key pair of the chain family, with this chain's "QU" prefix.
constexpr char kDevWif[] = "5KQwrPbwdL6PhXujxW37FSSQZ1JiwsST4cqQzDeyXtP79zkvFD3";
// The same secret as kDevWif in the K1 form; the first test proves it by comparing the derived
// public keys.
constexpr char kDevPvtK1[] = "PVT_K1_2bfGi9rYsXQSXXTvJbDAPhHLQUojjaNLomdm3cEJ1XTzMqUt3V";
constexpr char kDevPublic[] = "QU6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV";
// Differs from kDevPublic in its prefix and its last characters only: the key bytes are the same,
// but the checksum of this form also covers the text "K1".
constexpr char kDevPublicK1[] = "PUB_K1_6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5BoDq63";

template <class Key>
concept HasTextOutput = requires(const Key& key) {
    // Never executed; the concept only asks whether this call would compile for the type.
    key.to_string();
};
template <class Key>
concept Printable = requires(std::ostream& out, const Key& key) {
    out << key;
};
// The positive case shows that the concept can hold at all, so the refusals below cannot pass
// merely because the concept is miswritten.
static_assert(HasTextOutput<PublicKey>);
// Giving PrivateKey a to_string() breaks the build here, before any test runs.
static_assert(!HasTextOutput<PrivateKey>, "a private key has no text output");
static_assert(!Printable<PrivateKey>, "a private key is not printable");

// WIF text of raw key bytes, for keys the tests make up.
std::string wif_of(const std::string& secret) {
    std::string versioned = std::string(1, '\x80') + secret;
    // The checksum is SHA-256 applied twice, the second time to the raw digest bytes. Its first
    // four bytes are appended, giving 1 + 32 + 4 = 37 bytes before base58.
    const auto check = sha256(as_bytes(sha256(versioned)));
    return base58_encode(versioned + std::string(reinterpret_cast<const char*>(check.data()), 4));
}

TEST(ChainCryptoKeys, DevelopmentKeyMatchesPublishedTexts) {
    auto from_wif = PrivateKey::from_string(kDevWif);
    auto from_k1 = PrivateKey::from_string(kDevPvtK1);
    ASSERT_TRUE(from_wif.ok()) << from_wif.message();
    ASSERT_TRUE(from_k1.ok()) << from_k1.message();
    EXPECT_EQ(from_wif->public_key().to_string(), kDevPublic);
    EXPECT_EQ(from_wif->public_key().to_k1_string(), kDevPublicK1);
    EXPECT_EQ(from_k1->public_key(), from_wif->public_key());

    auto legacy = PublicKey::from_string(kDevPublic);
    auto k1 = PublicKey::from_string(kDevPublicK1);
    ASSERT_TRUE(legacy.ok() && k1.ok());
    EXPECT_EQ(legacy.value(), k1.value());
    EXPECT_EQ(legacy->to_string(), kDevPublic);
    EXPECT_EQ(legacy.value(), from_wif->public_key());
}

TEST(ChainCryptoKeys, RefusedPrivateKeyTextsNeverEchoTheText) {
    // Valid secrets run from 1 to the order minus one. Zero and the order itself get a correct
    // length and checksum from wif_of, so only the range check can refuse them.
    const std::string order = hex_bytes("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
    std::string flipped = kDevWif;
    // Swaps the last character for another one from the base58 alphabet, so the checksum is what
    // fails and not the decoding.
    flipped.back() = flipped.back() == '3' ? '4' : '3';
    const std::string table[] = {
        "",
        flipped,                                                      // checksum mismatch
        std::string(kDevWif).substr(0, 40),                           // too short
        std::string(kDevWif) + "0",                                   // not base58
        "PVT_R1_2bfGi9rYsXQSXXTvJbDAPhHLQUojjaNLomdm3cEJ1XTzMqUt3V",  // other curve
        std::string(kDevPvtK1).substr(0, 50),                         // K1 form, wrong length
        wif_of(std::string(32, '\0')),                                // zero is not a key
        wif_of(order),                                                // the curve order is not a key
        kDevPublic,                                                   // a public key
    };
    for (const auto& text : table) {
        auto key = PrivateKey::from_string(text);
        ASSERT_FALSE(key.ok()) << "accepted case of length " << text.size();
        // An empty text is found at position 0 of every message, so the search would fail without
        // saying anything about a leak.
        if (text.size() > 3) {
            EXPECT_EQ(key.message().find(text), std::string::npos);
        }
        // Needed besides the search above: a row may extend the real key, as the one with "0"
        // added does, and a message quoting just the key part would slip past that search.
        EXPECT_EQ(key.message().find(kDevWif), std::string::npos);
    }
}

TEST(ChainCryptoKeys, RefusedPublicKeyTexts) {
    std::string bad_check = kDevPublic;
    bad_check.back() = bad_check.back() == 'V' ? 'W' : 'V';
    std::string not_a_point(33, '\x02');
    // A compressed point starts with 0x02 or 0x03. The text built from this one has a valid
    // checksum, so the refusal must come from decoding the point.
    not_a_point[0] = '\x05';
    const std::string table[] = {
        "",
        bad_check,
        std::string("EOS") + (kDevPublic + 2),  // another chain's prefix
        "PUB_R1_6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5BoDq63",
        std::string(kDevPublicK1).substr(0, 40),
        "QU" + detail::encode_ripemd_checked(not_a_point, ""),
        "PUB_K1_" + detail::encode_ripemd_checked(std::string(33, '\0'), "K1"),
    };
    for (const auto& text : table) EXPECT_FALSE(PublicKey::from_string(text).ok()) << text;
}

// A copy must carry the secret itself, which is shown by deriving the public key from the copy.
TEST(ChainCryptoKeys, PrivateKeysCopyAndStayUsable) {
    auto key = PrivateKey::from_string(kDevWif);
    ASSERT_TRUE(key.ok());
    PrivateKey copy = key.value();
    EXPECT_EQ(copy.public_key().to_string(), kDevPublic);
}

}  // namespace
}  // namespace jox::chain
