#include "chain/crypto/secp_context.hpp"

#include <array>

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace jox::chain::detail {

const secp256k1_context* secp_context() {
    static const secp256k1_context* const context = [] {
        secp256k1_context* created = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
        // Blinding guards the signing against side channels; without fresh randomness it is skipped.
        std::array<unsigned char, 32> seed{};
        if (RAND_bytes(seed.data(), static_cast<int>(seed.size())) == 1) {
            [[maybe_unused]] const int blinded = secp256k1_context_randomize(created, seed.data());
        }
        OPENSSL_cleanse(seed.data(), seed.size());
        return created;
    }();
    return context;
}

}  // namespace jox::chain::detail
