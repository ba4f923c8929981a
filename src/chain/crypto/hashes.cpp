#include "chain/crypto/hashes.hpp"

#include <cstdlib>

#include <openssl/evp.h>

namespace jox::chain {
namespace {

template <std::size_t N>
std::array<unsigned char, N> evp_digest(const EVP_MD* md, std::string_view bytes) {
    std::array<unsigned char, N> out{};
    unsigned int size = 0;
    // Fails only when the digest is missing from the crypto library: a broken installation, not input.
    if (md == nullptr || EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, md, nullptr) != 1 || size != N)
        std::abort();
    return out;
}

}  // namespace

Digest sha256(std::string_view bytes) { return evp_digest<32>(EVP_sha256(), bytes); }

Ripemd160Digest ripemd160(std::string_view bytes) {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "RIPEMD160", nullptr);
    return evp_digest<20>(md, bytes);
}

}  // namespace jox::chain
