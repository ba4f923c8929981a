/*
 * Adds a four-byte checksum to key and signature payloads before base58 encoding, and verifies and
 * strips it when decoding. The decoders check the length first, then the checksum, and only then
 * copy out the payload. Decoded bytes are wiped on success and on failure, because they may be a
 * private key.
 */
#include "chain/crypto/key_text.hpp"

#include <string>

#include <openssl/crypto.h>

#include "chain/crypto/base58.hpp"
#include "chain/crypto/hashes.hpp"

namespace jox::chain::detail {
namespace {

constexpr std::size_t kChecksumSize = 4;

void wipe(std::string& bytes) { OPENSSL_cleanse(bytes.data(), bytes.size()); }

// The caller must have checked the length: with fewer than four bytes the subtraction would wrap.
bool same_checksum(std::string_view decoded, const unsigned char* expected) {
    return CRYPTO_memcmp(decoded.data() + decoded.size() - kChecksumSize, expected, kChecksumSize) == 0;
}

}  // namespace

std::string encode_ripemd_checked(std::string_view payload, std::string_view suffix) {
    // The suffix is hashed but does not go into the text. A payload encoded with "K1" therefore
    // fails the checksum when decoded with an empty suffix.
    std::string hashed(payload);
    hashed.append(suffix);
    const auto check = ripemd160(hashed);
    wipe(hashed);
    std::string full(payload);
    full.append(reinterpret_cast<const char*>(check.data()), kChecksumSize);
    std::string text = base58_encode(full);
    wipe(full);
    return text;
}

Result<std::string> decode_ripemd_checked(std::string_view text, std::size_t size, std::string_view suffix,
                                          std::string_view what) {
    auto decoded = base58_decode(text);
    if (!decoded) return make_error("invalid " + std::string(what) + " text: not base58");
    std::string& bytes = decoded.value();
    // A 33-byte public key must decode to exactly 37 bytes. This also guards the substr and
    // same_checksum calls below.
    if (bytes.size() != size + kChecksumSize) {
        wipe(bytes);
        return make_error("invalid " + std::string(what) + " text: wrong length");
    }
    std::string hashed = bytes.substr(0, size);
    hashed.append(suffix);
    const auto check = ripemd160(hashed);
    wipe(hashed);
    if (!same_checksum(bytes, check.data())) {
        wipe(bytes);
        return make_error("invalid " + std::string(what) + " text: checksum mismatch");
    }
    std::string payload = bytes.substr(0, size);
    wipe(bytes);
    return payload;
}

Result<std::string> decode_wif(std::string_view text) {
    auto decoded = base58_decode(text);
    if (!decoded) return make_error("invalid private key text: not base58");
    std::string& bytes = decoded.value();
    // One version byte, 32 key bytes and 4 checksum bytes make 37. A text with a further byte
    // after the key is refused here.
    if (bytes.size() != 1 + 32 + kChecksumSize || static_cast<unsigned char>(bytes[0]) != 0x80) {
        wipe(bytes);
        return make_error("invalid private key text: not a WIF key");
    }
    // A view into bytes, so both hashes must be taken before bytes is wiped.
    const std::string_view versioned(bytes.data(), 1 + 32);
    const auto once = sha256(versioned);
    const auto twice = sha256(as_bytes(once));
    if (!same_checksum(bytes, twice.data())) {
        wipe(bytes);
        return make_error("invalid private key text: checksum mismatch");
    }
    std::string key = bytes.substr(1, 32);
    wipe(bytes);
    return key;
}

}  // namespace jox::chain::detail
