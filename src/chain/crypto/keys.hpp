#pragma once
// secp256k1 keys and recoverable signatures in the chain's text forms.
//   public key:  "QU" + base58(P33 || ripemd160(P33)[0:4])   or  "PUB_K1_" + base58(P33 || ripemd160(P33 || "K1")[0:4])
//   private key: legacy WIF "5..." (0x80 || k || double-sha256 checksum)  or  "PVT_K1_..." (ripemd160 "K1" checksum)
//   signature:   "SIG_K1_" + base58(S65 || ripemd160(S65 || "K1")[0:4]),  S65 = (31 + recid) || r || s
// A private key is never printable: it has no text output and wipes its bytes when destroyed.
#include <array>
#include <string>
#include <string_view>

#include "chain/crypto/hashes.hpp"
#include "frame/result.hpp"

namespace jox::chain {

// Prefix of the legacy public key text on this chain.
inline constexpr std::string_view kPublicKeyPrefix = "QU";

class PublicKey {
public:
    using Bytes = std::array<unsigned char, 33>;  // compressed point

    PublicKey() = default;  // empty (all zero) until parsed or derived
    // Accepts the legacy "QU..." form and the "PUB_K1_..." form; the point must lie on the curve.
    static Result<PublicKey> from_string(std::string_view text);
    static Result<PublicKey> from_bytes(std::string_view compressed);

    std::string to_string() const;     // legacy prefixed form, "QU..."
    std::string to_k1_string() const;  // "PUB_K1_..."
    const Bytes& bytes() const { return bytes_; }

    bool operator==(const PublicKey&) const = default;

private:
    Bytes bytes_{};
};

class Signature {
public:
    using Bytes = std::array<unsigned char, 65>;

    Signature() = default;
    static Result<Signature> from_string(std::string_view text);
    static Result<Signature> from_bytes(std::string_view bytes);

    std::string to_string() const;  // "SIG_K1_..."
    const Bytes& bytes() const { return bytes_; }
    // Neither r nor s has its top bit set nor a needless leading zero byte (the node's rule).
    bool is_canonical() const;
    // The signer's key; refuses a signature that is not canonical, as the node does.
    Result<PublicKey> recover(const Digest& digest) const;

    bool operator==(const Signature&) const = default;

private:
    Bytes bytes_{};
};

class PrivateKey {
public:
    // Accepts the legacy WIF form and "PVT_K1_..."; errors never quote the text.
    static Result<PrivateKey> from_string(std::string_view text);

    PrivateKey(const PrivateKey&) = default;
    PrivateKey& operator=(const PrivateKey&) = default;
    ~PrivateKey();

    PublicKey public_key() const;
    // Deterministic (RFC 6979) canonical recoverable signature over a 32-byte digest.
    Result<Signature> sign(const Digest& digest) const;

private:
    PrivateKey() = default;
    std::array<unsigned char, 32> secret_{};
};

}  // namespace jox::chain
