#pragma once
// The hash functions of the chain's formats: SHA-256 (digests, WIF checksums), RIPEMD-160 (key and
// signature text checksums) and Keccak-256 (the key file's MAC).
#include <array>
#include <string_view>

namespace jox::chain {

using Digest = std::array<unsigned char, 32>;
using Ripemd160Digest = std::array<unsigned char, 20>;

Digest sha256(std::string_view bytes);
Ripemd160Digest ripemd160(std::string_view bytes);
// Original Keccak padding (0x01), as the version-3 key file's MAC uses; not SHA3-256.
Digest keccak256(std::string_view bytes);

inline std::string_view as_bytes(const Digest& digest) {
    return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

}  // namespace jox::chain
