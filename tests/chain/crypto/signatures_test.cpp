// Signatures: canonical form, recovery, text round trip, and an independent check with Node's crypto.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include "chain/crypto/base58.hpp"
#include "chain/crypto/keys.hpp"
#include "frame/hex.hpp"
#include "frame/json.hpp"
#include "source_paths.hpp"
#include "test_support.hpp"

namespace jox::chain {
namespace {

constexpr char kDevWif[] = "5KQwrPbwdL6PhXujxW37FSSQZ1JiwsST4cqQzDeyXtP79zkvFD3";

// Uses EXPECT because ASSERT returns without a value, which does not compile in a function that
// returns a string.
std::string random_bytes(std::size_t size) {
    std::string out(size, '\0');
    EXPECT_EQ(RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(size)), 1);
    return out;
}

// Wraps a 32-byte secret as version byte 0x80, secret and the first four bytes of a double
// SHA-256, all in base58.
std::string wif_of(const std::string& secret) {
    std::string versioned = std::string(1, '\x80') + secret;
    const auto check = sha256(as_bytes(sha256(versioned)));
    return base58_encode(versioned + std::string(reinterpret_cast<const char*>(check.data()), 4));
}

// Checks one 32-byte number, r or s. The top bit must be clear, and a leading zero byte is allowed
// only if the next byte has its top bit set. So 00 80 passes, while 80 00 and 00 7f fail.
bool canonical_half(const unsigned char* half) { return !(half[0] & 0x80) && !(half[0] == 0 && !(half[1] & 0x80)); }

// Canonical form depends on the r and s that come out, so one digest proves little; 300 random
// ones give a signer that skips the check many chances to fail.
TEST(ChainCryptoSignatures, EverySignatureIsCanonicalAndRecoversTheSigner) {
    auto key = PrivateKey::from_string(kDevWif);
    ASSERT_TRUE(key.ok());
    const PublicKey signer = key->public_key();
    for (int i = 0; i < 300; ++i) {
        const Digest digest = sha256(random_bytes(40));
        auto signature = key->sign(digest);
        ASSERT_TRUE(signature.ok()) << signature.message();
        const auto& bytes = signature->bytes();
        // The 65 bytes are the recovery byte at 0, r at 1 to 32 and s at 33 to 64.
        EXPECT_TRUE(canonical_half(&bytes[1]) && canonical_half(&bytes[33]));
        // The recovery byte is 27, plus 4 for a compressed key, plus a recovery id of 0 to 3,
        // hence 31 to 34.
        EXPECT_GE(bytes[0], 31);
        EXPECT_LE(bytes[0], 34);
        auto recovered = signature->recover(digest);
        ASSERT_TRUE(recovered.ok()) << recovered.message();
        EXPECT_EQ(recovered.value(), signer);
        auto parsed = Signature::from_string(signature->to_string());
        ASSERT_TRUE(parsed.ok());
        EXPECT_EQ(parsed.value(), signature.value());
        // Deterministic nonces: the same digest gives the same signature.
        EXPECT_EQ(key->sign(digest).value(), signature.value());
    }
}

TEST(ChainCryptoSignatures, AnotherDigestRecoversAnotherKey) {
    auto key = PrivateKey::from_string(kDevWif);
    const auto signature = key->sign(sha256("one")).value();
    auto recovered = signature.recover(sha256("two"));
    // Recovery with the wrong digest may fail or may yield some unrelated key, and both are
    // correct. A successful recover therefore proves nothing until the key is compared with the
    // expected signer.
    EXPECT_TRUE(!recovered.ok() || !(recovered.value() == key->public_key()));
}

TEST(ChainCryptoSignatures, RefusesMalformedAndNonCanonicalSignatures) {
    auto key = PrivateKey::from_string(kDevWif);
    const Digest digest = sha256("payload");
    const auto good = key->sign(digest).value();
    // The length is given explicitly because the signature bytes may include zeros.
    std::string raw(reinterpret_cast<const char*>(good.bytes().data()), 65);

    std::string high_r = raw;
    // Setting the top bit of r breaks the canonical rule. from_bytes still takes the bytes, and
    // the refusal comes only from recover.
    high_r[1] = static_cast<char>(static_cast<unsigned char>(high_r[1]) | 0x80);
    EXPECT_EQ(Signature::from_bytes(high_r)->recover(digest).message(), "signature is not canonical");
    std::string bad_header = raw;
    // 26 lies just below the lowest header value of 27, and 35 further down just above the
    // highest, 34.
    bad_header[0] = 26;
    EXPECT_EQ(Signature::from_bytes(bad_header)->recover(digest).message(), "signature has an invalid recovery byte");
    bad_header[0] = 35;
    EXPECT_FALSE(Signature::from_bytes(bad_header)->recover(digest).ok());

    std::string text = good.to_string();
    std::string bad_check = text;
    bad_check.back() = bad_check.back() == 'a' ? 'b' : 'a';
    // substr(7) drops the curve prefix, so the second row differs from a good text in its prefix
    // alone. The last row adds '0', which is not in the base58 alphabet.
    const std::string table[] = {"", "SIG_R1_" + text.substr(7), bad_check, text.substr(0, 60), text + "0"};
    for (const auto& t : table) EXPECT_FALSE(Signature::from_string(t).ok()) << t;
    EXPECT_FALSE(Signature::from_bytes(raw.substr(0, 64)).ok());
}

// The shared secp256k1 context is only read after set-up, so threads sign and recover at once.
TEST(ChainCryptoSignatures, ThreadsSignAndRecoverConcurrently) {
    const auto key = PrivateKey::from_string(kDevWif).value();
    const PublicKey signer = key.public_key();
    // One counter per thread: each thread writes only its own element, so no lock is needed, and
    // the counts are read after all threads have joined.
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while the threads run; the rest is
        // shared by reference and outlives them thanks to the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                const Digest digest = sha256(std::to_string(t) + ":" + std::to_string(i));
                auto signature = key.sign(digest);
                // Wrapping the signing error in a Result<PublicKey> gives both branches one type,
                // so a failed signature counts as a failure without being dereferenced.
                auto recovered = signature ? signature->recover(digest) : Result<PublicKey>(signature.error());
                if (!recovered || !(recovered.value() == signer)) ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// Node's crypto (its own OpenSSL, its own base58 here) checks texts, key derivation and signatures.
TEST(ChainCryptoSignatures, IndependentVerifierAcceptsKeysAndSignatures) {
    ASSERT_EQ(std::system("node --version > /dev/null 2>&1"), 0) << "node is needed for this check";
    SortedJson cases = SortedJson::array();
    for (int i = 0; i < 60; ++i) {
        const std::string wif = i == 0 ? std::string(kDevWif) : wif_of(random_bytes(32));
        auto key = PrivateKey::from_string(wif);
        if (!key) continue;  // a random value past the curve order: vanishingly rare
        // Lengths run from 1 to 414 bytes, so the hashes cover inputs within one 64-byte SHA-256
        // block as well as across several.
        const std::string preimage = random_bytes(1 + i * 7);
        const auto signature = key->sign(sha256(preimage));
        ASSERT_TRUE(signature.ok());
        cases.push_back({{"wif", wif},
                         {"public_key", key->public_key().to_string()},
                         {"public_key_k1", key->public_key().to_k1_string()},
                         {"preimage_hex", to_hex(preimage)},
                         {"signature", signature->to_string()}});
    }
    test::TempDir dir;
    const auto cases_file = dir.path() / "cases.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before node opens it.
    std::ofstream(cases_file) << cases.dump();
    // Merging stderr into stdout puts the script's errors into the output that a failed check
    // prints.
    const std::string command = "node " + std::string(JOX_SOURCE_DIR) + "/tests/chain/crypto/verify_signatures.js " +
                                cases_file.string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    // pclose waits for the process to end and returns its status, so it has to come after the
    // output has been read to the end.
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    // The count comes from the cases actually written, since a key may have been skipped. An exact
    // match also catches a script that exits with 0 before checking every case.
    EXPECT_EQ(output, "verified " + std::to_string(cases.size()) + "\n");
}

}  // namespace
}  // namespace jox::chain
