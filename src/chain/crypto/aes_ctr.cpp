/*
 * Runs AES in counter mode through OpenSSL's EVP interface. The key's length alone picks the
 * cipher, all sizes are checked before a context is allocated, and each failure comes back as an
 * error result.
 */
#include "chain/crypto/aes_ctr.hpp"

#include <climits>
#include <memory>

#include <openssl/evp.h>

namespace jox::chain {
namespace {

// Null marks an unsupported length. aes_ctr_xor turns it into an error, so a 20-byte key never
// reaches OpenSSL.
const EVP_CIPHER* cipher_for(std::size_t key_size) {
    switch (key_size) {
        case 16: return EVP_aes_128_ctr();
        case 24: return EVP_aes_192_ctr();
        case 32: return EVP_aes_256_ctr();
        default: return nullptr;
    }
}

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

Result<std::string> aes_ctr_xor(std::string_view key, std::string_view input, std::string_view iv) {
    const EVP_CIPHER* cipher = cipher_for(key.size());
    if (cipher == nullptr) return make_error("crypto/aes: invalid key size " + std::to_string(key.size()));
    if (iv.size() != 16) return make_error("crypto/aes: the IV must be 16 bytes");
    // EVP_EncryptUpdate takes its length as an int, so a larger size would not survive the cast
    // below.
    if (input.size() > static_cast<std::size_t>(INT_MAX)) return make_error("crypto/aes: input too large");
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return make_error("crypto/aes: out of memory");
    std::string output(input.size(), '\0');
    int written = 0;
    int final_written = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(input.data());
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    // CTR is a stream mode: the update writes as many bytes as it reads and the final step adds
    // none, so output needs no spare block.
    if (EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                           reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out, &written, in, static_cast<int>(input.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out + written, &final_written) != 1)
        return make_error("crypto/aes: the cipher failed");
    return output;
}

}  // namespace jox::chain
