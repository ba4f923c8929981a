// Hex, base58, Keccak-256, scrypt and AES-CTR against published vectors.
#include <gtest/gtest.h>

#include "chain/crypto/aes_ctr.hpp"
#include "chain/crypto/base58.hpp"
#include "chain/crypto/hashes.hpp"
#include "chain/crypto/scrypt.hpp"
#include "frame/hex.hpp"
#include "frame/json.hpp"
#include "test_support.hpp"

namespace jox::chain {
namespace {

using test::hex_bytes;

// Known inputs go through the encoders, hashes, key derivation and cipher, and the results are
// compared as lowercase hex with fixed answers. Beside the vectors, the tests pin the limits of
// the functions: characters and lengths that base58 refuses, scrypt settings that are turned down
// with an exact message, and key and counter sizes for AES. The functions report bad input through
// a status, so the tests check ok() before they use a value.
std::string hex_of(const Digest& d) { return to_hex(d.data(), d.size()); }

// Published base58 vectors (Bitcoin's encode/decode table).
TEST(ChainCryptoBase58, MatchesPublishedVectors) {
    const std::pair<std::string, std::string> table[] = {
        {"", ""},
        {"61", "2g"},
        {"626262", "a3gV"},
        {"636363", "aPEr"},
        {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
        {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
        {"516b6fcd0f", "ABnLTmg"},
        {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
        {"572e4794", "3EFU7m"},
        {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
        {"10c8511e", "Rt5zm"},
        {"00000000000000000000", "1111111111"},
    };
    // Each pair is checked both ways. Leading zero bytes need care, as they have no weight in the
    // number: every one becomes a "1", so ten zero bytes give "1111111111" and must decode to ten
    // again.
    for (const auto& [hex, text] : table) {
        EXPECT_EQ(base58_encode(hex_bytes(hex)), text) << hex;
        auto decoded = base58_decode(text);
        ASSERT_TRUE(decoded.ok()) << text;
        EXPECT_EQ(to_hex(decoded.value()), hex) << text;
    }
    EXPECT_FALSE(base58_decode("0OIl").ok());
    // The character 2 is valid, so it is the length of 300 that gets this text refused.
    EXPECT_FALSE(base58_decode(std::string(300, '2')).ok());
}

TEST(ChainCryptoHashes, MatchPublishedDigests) {
    EXPECT_EQ(hex_of(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // RIPEMD-160 gives 20 bytes, not the 32 of the other digests, hence the direct call of to_hex.
    const auto r = ripemd160("abc");
    EXPECT_EQ(to_hex(r.data(), r.size()), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
    // Keccak-256 pads differently from the standard SHA3-256, so a SHA3 function can't be swapped
    // in; even the empty input would give another digest.
    EXPECT_EQ(hex_of(keccak256("")), "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
    EXPECT_EQ(hex_of(keccak256("abc")), "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45");
    // Multi-block input, digest from the independent Keccak of the fixture generator.
    const auto vectors = SortedJson::parse(test::read_fixture("keccak_vectors.json"));
    EXPECT_EQ(hex_of(keccak256(hex_bytes(vectors["input_hex"]))), vectors["keccak256"]);
    // Inputs of exactly one rate block and one byte less exercise the padding edges.
    EXPECT_NE(hex_of(keccak256(std::string(135, 'a'))), hex_of(keccak256(std::string(136, 'a'))));
}

// RFC 7914 test vectors with r = 8 (the first 32 bytes of the 64-byte outputs).
TEST(ChainCryptoScrypt, MatchesRfc7914Vectors) {
    Digest out{};
    auto first = scrypt32("password", "NaCl", {1024, 8, 16}, out);
    ASSERT_TRUE(first.ok()) << first.message();
    EXPECT_EQ(hex_of(out), "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162");
    // The braces hold N, r and p in that order. The same buffer is reused and must be fully
    // overwritten by the second run.
    auto second = scrypt32("pleaseletmein", "SodiumChloride", {16384, 8, 1}, out);
    ASSERT_TRUE(second.ok()) << second.message();
    EXPECT_EQ(hex_of(out), "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2");
}

TEST(ChainCryptoScrypt, RefusesAbsurdParametersBeforeAllocating) {
    // Several rows sit right at an edge. 2^15 * 2^15 is exactly 2^30, and for r = 1 the bound on N
    // is 2^16, which 2^17 passes. With N = 2^62 and r = 8 the memory of 128 * N * r bytes is 2^72,
    // which wraps to 0 in 64 bits, so the check must not rely on a plain product. The last row
    // needs just 64 MiB but has N * r * p = 2^25.
    const std::pair<ScryptParams, std::string> table[] = {
        {{0, 8, 1}, "scrypt: N must be a power of two greater than 1"},
        {{1, 8, 1}, "scrypt: N must be a power of two greater than 1"},
        {{1000, 8, 1}, "scrypt: N must be a power of two greater than 1"},
        {{1024, 0, 1}, "scrypt: r and p must be at least 1"},
        {{1024, 8, 0}, "scrypt: r and p must be at least 1"},
        {{2, 1ULL << 15, 1ULL << 15}, "scrypt: r * p must be below 2^30"},
        {{1ULL << 17, 1, 1}, "scrypt: N must be below 2^(16 * r)"},
        {{1ULL << 62, 8, 1}, "scrypt: parameters need more memory than the limit of 512 MiB"},
        {{1ULL << 20, 8, 1}, "scrypt: parameters need more memory than the limit of 512 MiB"},
        {{1ULL << 16, 8, 64}, "scrypt: parameters need more work than the limit of N * r * p = 2^24"},
    };
    for (const auto& [params, message] : table) {
        const auto status = check_scrypt_params(params);
        EXPECT_EQ(status.ok() ? std::string("ok") : status.message(), message)
            << params.n << " " << params.r << " " << params.p;
        Digest out{};
        // scrypt32 has to refuse the same settings itself, so a caller who skips the separate
        // check gets an error too.
        EXPECT_FALSE(scrypt32("pw", "salt", params, out).ok());
    }
    // 128 * 2^18 * 8 bytes are 256 MiB and the work is 2^21, both below the limits.
    EXPECT_TRUE(check_scrypt_params({1ULL << 18, 8, 1}).ok());  // the usual settings
}

// NIST SP 800-38A F.5.1 (AES-128-CTR) and a counter block of all ones that must wrap to zero.
TEST(ChainCryptoAesCtr, MatchesNistVectorAndWrapsTheCounter) {
    const std::string key = hex_bytes("2b7e151628aed2a6abf7158809cf4f3c");
    const std::string iv = hex_bytes("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    const std::string plain = hex_bytes("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    auto out = aes_ctr_xor(key, plain, iv);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(to_hex(out.value()), "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff");
    // A partial last block keeps the input's length.
    EXPECT_EQ(to_hex(aes_ctr_xor(key, plain.substr(0, 20), iv).value()), "874d6191b620e3261bef6864990db6ce9806f66b");

    // Adding one to sixteen 0xff bytes wraps the counter to zero. Encrypting zeros yields the bare
    // key stream, so the second block here must equal the first block made with a zero counter.
    const std::string all_ones(16, '\xff');
    const std::string zeros(32, '\0');
    auto wrapped = aes_ctr_xor(key, zeros, all_ones);
    auto second_block = aes_ctr_xor(key, std::string(16, '\0'), std::string(16, '\0'));
    ASSERT_TRUE(wrapped.ok() && second_block.ok());
    EXPECT_EQ(wrapped.value().substr(16), second_block.value());

    // The key length selects the AES variant: 16 and 32 bytes are accepted, 15 is not. The counter
    // block must be a full 16 bytes.
    EXPECT_EQ(aes_ctr_xor(std::string(15, 'k'), plain, iv).message(), "crypto/aes: invalid key size 15");
    EXPECT_TRUE(aes_ctr_xor(std::string(32, 'k'), plain, iv).ok());
    EXPECT_FALSE(aes_ctr_xor(key, plain, iv.substr(0, 15)).ok());
}

}  // namespace
}  // namespace jox::chain
