/*
 * Derives a 32-byte key with OpenSSL's scrypt after testing the parameters against fixed bounds.
 * scrypt32 calls check_scrypt_params first, so no OpenSSL object is created for refused
 * parameters. The order of the tests matters, because later shifts and narrowing casts rely on the
 * earlier ones having passed.
 */
#include "chain/crypto/scrypt.hpp"

#include <memory>
#include <string>

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

namespace jox::chain {
namespace {

// Clearing the lowest set bit leaves zero only for a power of two; n > 1 excludes 0 and 1.
bool is_power_of_two(std::uint64_t n) { return n > 1 && (n & (n - 1)) == 0; }

// What the crypto library allocates: 128 r p bytes of blocks plus 128 r (N + 2) bytes of table.
// Computed in 128-bit arithmetic so that absurd values cannot wrap around.
unsigned __int128 memory_needed(const ScryptParams& params) {
    // With N=2^18, r=8, p=1 this is 1024 + 1024 * 262146 = 268438528 bytes, just over 256 MiB.
    const unsigned __int128 r = params.r;
    return 128 * r * params.p + 128 * r * (static_cast<unsigned __int128>(params.n) + 2);
}

struct KdfDeleter {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
    void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};

}  // namespace

Status check_scrypt_params(const ScryptParams& params) {
    if (!is_power_of_two(params.n)) return make_error("scrypt: N must be a power of two greater than 1");
    if (params.r < 1 || params.p < 1) return make_error("scrypt: r and p must be at least 1");
    // Bounding r and p singly also keeps 16 * r below from wrapping and lets both fit 32 bits in
    // scrypt32.
    if (params.r >= (1ULL << 30) || params.p >= (1ULL << 30) ||
        static_cast<unsigned __int128>(params.r) * params.p >= (1ULL << 30))
        return make_error("scrypt: r * p must be below 2^30");
    // The bound matters only for r below 4: from r = 4 on, 2^(16 r) exceeds any 64-bit N, and
    // shifting by 64 or more would be undefined. With r = 1, N may be at most 2^15.
    if (16 * params.r < 64 && params.n >= (1ULL << (16 * params.r)))
        return make_error("scrypt: N must be below 2^(16 * r)");
    if (memory_needed(params) > kScryptMaxMemoryBytes)
        return make_error("scrypt: parameters need more memory than the limit of " +
                          std::to_string(kScryptMaxMemoryBytes >> 20) + " MiB");
    // N=2^18, r=8 passes with p=8, which makes exactly 2^24, and fails with p=9.
    if (static_cast<unsigned __int128>(params.n) * params.r * params.p > kScryptMaxWork)
        return make_error("scrypt: parameters need more work than the limit of N * r * p = 2^24");
    return {};
}

Status scrypt32(std::string_view password, std::string_view salt, const ScryptParams& params, Digest& out) {
    if (auto s = check_scrypt_params(params); !s) return s.error();
    std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_SCRYPT, nullptr));
    if (!kdf) return make_error("scrypt: not available in the crypto library");
    // Declared after kdf, so it is freed before it.
    std::unique_ptr<EVP_KDF_CTX, KdfDeleter> ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx) return make_error("scrypt: out of memory");

    std::uint64_t n = params.n;
    auto r = static_cast<std::uint32_t>(params.r);
    auto p = static_cast<std::uint32_t>(params.p);
    // The library's own cap (1 GiB by default) is set to ours, so both agree.
    std::uint64_t max_memory = kScryptMaxMemoryBytes;
    // OSSL_PARAM wants non-const pointers; the library only reads these buffers.
    const OSSL_PARAM settings[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char*>(password.data()), password.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size()),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &max_memory),
        OSSL_PARAM_construct_end()};
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), settings) != 1)
        return make_error("scrypt: the crypto library refused the parameters or ran out of memory");
    return {};
}

}  // namespace jox::chain
