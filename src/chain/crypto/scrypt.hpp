#pragma once
// scrypt key derivation with deliberate limits: parameters read from an uploaded file must not be able
// to exhaust the memory or the CPU of the service, so they are checked before anything is allocated.
#include <cstdint>
#include <string_view>

#include "chain/crypto/hashes.hpp"
#include "frame/result.hpp"

namespace jox::chain {

struct ScryptParams {
    std::uint64_t n = 0;
    std::uint64_t r = 0;
    std::uint64_t p = 0;
};

// The usual key-file settings (N=2^18, r=8, p=1) need 256 MiB and about 2^21 block mixes.
inline constexpr std::uint64_t kScryptMaxMemoryBytes = 512ULL << 20;
inline constexpr std::uint64_t kScryptMaxWork = 1ULL << 24;  // N * r * p

// N a power of two greater than 1 and below 2^(16 r), r and p at least 1, r * p below 2^30,
// memory within kScryptMaxMemoryBytes and N * r * p within kScryptMaxWork.
Status check_scrypt_params(const ScryptParams& params);

// The first 32 bytes of scrypt(password, salt, N, r, p) into `out`. Every longer output starts with the
// same 32 bytes (its last stage is PBKDF2-HMAC-SHA256 with one iteration), so callers take what they
// need. Written into the caller's buffer so that no copy of the key is left behind; the caller wipes it.
Status scrypt32(std::string_view password, std::string_view salt, const ScryptParams& params, Digest& out);

}  // namespace jox::chain
