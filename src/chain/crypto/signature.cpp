/*
 * Parses, prints and checks 65-byte signatures, recovers the signer's key from them and makes them
 * from a private key. Byte 0 is the header, bytes 1..32 are r and bytes 33..64 are s. Signing and
 * recovery apply the same canonical_half rule, so recover does not refuse a result of sign on that
 * ground. Parsed text and fresh signatures both end in from_bytes, which checks the length alone.
 */
#include <cstring>

#include <openssl/crypto.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include "chain/crypto/key_text.hpp"
#include "chain/crypto/keys.hpp"
#include "chain/crypto/secp_context.hpp"

namespace jox::chain {
namespace {

constexpr std::string_view kSignatureK1Prefix = "SIG_K1_";
// First byte of a compact signature: 27, +4 for a compressed key, + recovery id.
constexpr unsigned char kCompressedHeader = 27 + 4;
// Each retry has about a 1/4 chance of failing the canonical rule; this many failures never happen.
constexpr unsigned kMaxSigningAttempts = 256;

// The half is big-endian: a first byte of 0x80 fails, 00 7f fails because its zero is not needed,
// and 00 80 passes.
bool canonical_half(const unsigned char* half) { return !(half[0] & 0x80) && !(half[0] == 0 && !(half[1] & 0x80)); }

// Extra entropy for RFC 6979: attempt n > 0 mixes in a 32-byte counter, so each retry gets a new nonce.
std::array<unsigned char, 32> attempt_entropy(unsigned attempt) {
    std::array<unsigned char, 32> data{};
    // Little-endian counter in the first four bytes: attempt 258 gives 02 01 00 00, and the rest
    // stay zero.
    for (int i = 0; i < 4; ++i) data[i] = static_cast<unsigned char>(attempt >> (8 * i));
    return data;
}

}  // namespace

Result<Signature> Signature::from_bytes(std::string_view bytes) {
    if (bytes.size() != 65) return make_error("invalid signature: wrong length");
    Signature signature;
    std::memcpy(signature.bytes_.data(), bytes.data(), 65);
    return signature;
}

Result<Signature> Signature::from_string(std::string_view text) {
    // substr clamps its length, so text shorter than the prefix fails to match instead of
    // throwing.
    if (text.substr(0, kSignatureK1Prefix.size()) != kSignatureK1Prefix)
        return make_error("invalid signature text: unknown prefix");
    auto payload = detail::decode_ripemd_checked(text.substr(kSignatureK1Prefix.size()), 65, "K1", "signature");
    if (!payload) return payload.error();
    return from_bytes(payload.value());
}

std::string Signature::to_string() const {
    const std::string_view payload(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
    return std::string(kSignatureK1Prefix) + detail::encode_ripemd_checked(payload, "K1");
}

bool Signature::is_canonical() const { return canonical_half(&bytes_[1]) && canonical_half(&bytes_[33]); }

Result<PublicKey> Signature::recover(const Digest& digest) const {
    const unsigned header = bytes_[0];
    // Headers 27..30 and 31..34 are both accepted; the low two bits of header - 27 are the
    // recovery id, so 33 gives 6 & 3 = 2. The key comes out compressed either way.
    if (header < 27 || header >= 35) return make_error("signature has an invalid recovery byte");
    if (!is_canonical()) return make_error("signature is not canonical");
    const int recovery_id = static_cast<int>((header - 27) & 3);
    const auto* context = detail::secp_context();
    secp256k1_ecdsa_recoverable_signature parsed;
    // Refuses an r or s that is not below the curve order.
    if (secp256k1_ecdsa_recoverable_signature_parse_compact(context, &parsed, &bytes_[1], recovery_id) != 1)
        return make_error("signature is malformed");
    secp256k1_pubkey point;
    if (secp256k1_ecdsa_recover(context, &point, &parsed, digest.data()) != 1)
        return make_error("no public key recovers from this signature");
    unsigned char compressed[33];
    std::size_t size = sizeof compressed;
    secp256k1_ec_pubkey_serialize(context, compressed, &size, &point, SECP256K1_EC_COMPRESSED);
    return PublicKey::from_bytes({reinterpret_cast<const char*>(compressed), size});
}

Result<Signature> PrivateKey::sign(const Digest& digest) const {
    const auto* context = detail::secp_context();
    for (unsigned attempt = 0; attempt < kMaxSigningAttempts; ++attempt) {
        const auto entropy = attempt_entropy(attempt);
        secp256k1_ecdsa_recoverable_signature raw;
        // Attempt 0 passes no extra entropy, which is plain RFC 6979. The retry counter is
        // deterministic too, so the same key and digest give the same signature even after
        // retries.
        if (secp256k1_ecdsa_sign_recoverable(context, &raw, digest.data(), secret_.data(),
                                             secp256k1_nonce_function_rfc6979,
                                             attempt == 0 ? nullptr : entropy.data()) != 1)
            return make_error("signing failed");
        unsigned char compact[64];
        int recovery_id = 0;
        secp256k1_ecdsa_recoverable_signature_serialize_compact(context, compact, &recovery_id, &raw);
        // The library returns a low s, but either half can still break the canonical rule, so both
        // are tested.
        if (!canonical_half(compact) || !canonical_half(compact + 32)) continue;
        Signature::Bytes bytes{};
        bytes[0] = static_cast<unsigned char>(kCompressedHeader + recovery_id);
        std::memcpy(&bytes[1], compact, 64);
        return Signature::from_bytes({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    }
    return make_error("no canonical signature found");
}

}  // namespace jox::chain
