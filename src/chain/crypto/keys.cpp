/*
 * Converts secp256k1 keys between their text forms and raw bytes. The key_text functions handle
 * base58 and checksums, and libsecp256k1 decides whether the bytes are a valid key. A public key
 * is held as 33 compressed bytes, a private key as 32 secret bytes, and both are validated before
 * a parsed key is returned. public_key() relies on the range check made in
 * PrivateKey::from_string.
 */
#include "chain/crypto/keys.hpp"

#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include "chain/crypto/key_text.hpp"
#include "chain/crypto/secp_context.hpp"

namespace jox::chain {
namespace {

constexpr std::string_view kPublicK1Prefix = "PUB_K1_";
constexpr std::string_view kPrivateK1Prefix = "PVT_K1_";

void wipe(std::string& bytes) { OPENSSL_cleanse(bytes.data(), bytes.size()); }

// substr stops at the end of the text, so a text shorter than the prefix just compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

// ---- PublicKey ----

Result<PublicKey> PublicKey::from_bytes(std::string_view compressed) {
    if (compressed.size() != 33) return make_error("invalid public key: wrong length");
    // Only proves that the bytes decode to a curve point. The point is then dropped and the key
    // keeps the compressed bytes.
    secp256k1_pubkey point;
    if (secp256k1_ec_pubkey_parse(detail::secp_context(), &point,
                                  reinterpret_cast<const unsigned char*>(compressed.data()), 33) != 1)
        return make_error("invalid public key: not a point on the curve");
    PublicKey key;
    std::memcpy(key.bytes_.data(), compressed.data(), 33);
    return key;
}

Result<PublicKey> PublicKey::from_string(std::string_view text) {
    // Holds the error from the start, so it stands when neither prefix matches.
    Result<std::string> payload = make_error("invalid public key text: unknown prefix");
    if (starts_with(text, kPublicK1Prefix))
        payload = detail::decode_ripemd_checked(text.substr(kPublicK1Prefix.size()), 33, "K1", "public key");
    else if (starts_with(text, kPublicKeyPrefix))
        payload = detail::decode_ripemd_checked(text.substr(kPublicKeyPrefix.size()), 33, "", "public key");
    if (!payload) return payload.error();
    return from_bytes(payload.value());
}

std::string PublicKey::to_string() const {
    const std::string_view payload(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
    // The prefix is added after encoding and is not covered by the checksum. The empty suffix must
    // match the one from_string uses for this prefix, or the text could not be read back.
    return std::string(kPublicKeyPrefix) + detail::encode_ripemd_checked(payload, "");
}

std::string PublicKey::to_k1_string() const {
    const std::string_view payload(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
    return std::string(kPublicK1Prefix) + detail::encode_ripemd_checked(payload, "K1");
}

// ---- PrivateKey ----

Result<PrivateKey> PrivateKey::from_string(std::string_view text) {
    // Whatever lacks the PVT_K1_ prefix is tried as WIF. A text starting with PUB_K1_ thus fails
    // as "not base58", since the underscore is outside the alphabet.
    Result<std::string> secret = starts_with(text, kPrivateK1Prefix)
                                     ? detail::decode_ripemd_checked(text.substr(kPrivateK1Prefix.size()), 32, "K1",
                                                                     "private key")
                                     : detail::decode_wif(text);
    if (!secret) return secret.error();
    PrivateKey key;
    // Both decoders return exactly 32 bytes on success, so the copy stays in bounds.
    std::memcpy(key.secret_.data(), secret.value().data(), 32);
    wipe(secret.value());
    // A valid secret lies between 1 and the group order minus 1, so all zeros is refused. On
    // failure the destructor of key wipes the copy.
    if (secp256k1_ec_seckey_verify(detail::secp_context(), key.secret_.data()) != 1)
        return make_error("invalid private key: out of range");
    return key;
}

// Unlike a plain memset before the memory goes away, OPENSSL_cleanse is not optimized out.
PrivateKey::~PrivateKey() { OPENSSL_cleanse(secret_.data(), secret_.size()); }

PublicKey PrivateKey::public_key() const {
    secp256k1_pubkey point;
    unsigned char compressed[33];
    // Passed in as the buffer's capacity and set by the serializer to the bytes written, 33 for
    // the compressed form.
    std::size_t size = sizeof compressed;
    // The secret was range-checked when parsed, so neither call can fail.
    if (secp256k1_ec_pubkey_create(detail::secp_context(), &point, secret_.data()) != 1 ||
        secp256k1_ec_pubkey_serialize(detail::secp_context(), compressed, &size, &point, SECP256K1_EC_COMPRESSED) != 1)
        std::abort();
    // from_bytes parses the point again. value() relies on that succeeding, as the bytes were just
    // serialized from a valid point.
    return PublicKey::from_bytes({reinterpret_cast<const char*>(compressed), size}).value();
}

}  // namespace jox::chain
