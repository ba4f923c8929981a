// Keccak-256 with the original padding. The crypto library of this platform offers only SHA3-256,
// whose padding differs, so the permutation lives here.
#include <cstdint>
#include <cstring>

#include <openssl/crypto.h>

#include "chain/crypto/hashes.hpp"

namespace jox::chain {
namespace {

// One constant per round, 24 rounds in all.
constexpr std::uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL, 0x000000000000808bULL,
    0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL, 0x000000000000008aULL, 0x0000000000000088ULL,
    0x0000000080008009ULL, 0x000000008000000aULL, 0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL,
    0x8000000000008003ULL, 0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};
// Left rotation of each lane, indexed x + 5 * y like the state: lane (1, 0) turns by 1, lane (0,
// 1) by 36.
constexpr int kRotations[25] = {0,  1,  62, 28, 27, 36, 44, 6,  55, 20, 3,  10, 43,
                                25, 39, 41, 45, 15, 21, 8,  18, 2,  61, 56, 14};
// The 200-byte state less twice the 32-byte output. The last 8 lanes are never XORed with input
// directly.
constexpr std::size_t kRate = 136;  // bytes absorbed per permutation for a 256-bit output

// Zero is handled apart because shifting a 64-bit value by 64 is undefined, and lane (0, 0) has
// rotation 0.
std::uint64_t rotate_left(std::uint64_t x, int n) { return n == 0 ? x : (x << n) | (x >> (64 - n)); }

// Keccak-f[1600]; lane (x, y) is state[x + 5 * y].
void permute(std::uint64_t state[25]) {
    for (std::uint64_t round_constant : kRoundConstants) {
        std::uint64_t column[5];
        // Theta: the parity of every column is taken before any lane changes, then mixed into the
        // neighbouring columns.
        for (int x = 0; x < 5; ++x) column[x] = state[x] ^ state[x + 5] ^ state[x + 10] ^ state[x + 15] ^ state[x + 20];
        for (int x = 0; x < 5; ++x) {
            const std::uint64_t d = column[(x + 4) % 5] ^ rotate_left(column[(x + 1) % 5], 1);
            for (int y = 0; y < 25; y += 5) state[x + y] ^= d;
        }
        // Rho and pi rotate each lane and move it, lane 1 going to index 10. A second array is
        // needed because moving in place would overwrite lanes not yet read.
        std::uint64_t moved[25];
        for (int x = 0; x < 5; ++x)
            for (int y = 0; y < 5; ++y)
                moved[y + 5 * ((2 * x + 3 * y) % 5)] = rotate_left(state[x + 5 * y], kRotations[x + 5 * y]);
        // Chi reads only from moved, so each lane sees its row neighbours as they were before this
        // step.
        for (int y = 0; y < 25; y += 5)
            for (int x = 0; x < 5; ++x)
                state[x + y] = moved[x + y] ^ (~moved[(x + 1) % 5 + y] & moved[(x + 2) % 5 + y]);
        // Iota: without it all rounds would be identical.
        state[0] ^= round_constant;
    }
}

void absorb_block(std::uint64_t state[25], const unsigned char* block) {
    for (std::size_t i = 0; i < kRate / 8; ++i) {
        std::uint64_t lane = 0;
        // Lanes are little-endian. Building them by shifts gives the same result on any host byte
        // order.
        for (int b = 7; b >= 0; --b) lane = (lane << 8) | block[i * 8 + b];
        state[i] ^= lane;
    }
    permute(state);
}

}  // namespace

Digest keccak256(std::string_view bytes) {
    std::uint64_t state[25] = {};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t remaining = bytes.size();
    // Leaves 0 to 135 bytes, so a padded block always follows, even for empty input or an exact
    // multiple of 136.
    for (; remaining >= kRate; remaining -= kRate, data += kRate) absorb_block(state, data);
    unsigned char last[kRate] = {};
    if (remaining > 0) std::memcpy(last, data, remaining);
    // The padding bits are XORed in, not assigned: with 135 bytes remaining both fall on the last
    // byte and must combine to 0x81.
    last[remaining] ^= 0x01;
    last[kRate - 1] ^= 0x80;
    absorb_block(state, last);
    Digest out{};
    // The output is the first four lanes, low byte first. It is shorter than the rate, so no
    // further permutation is needed.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(state[i / 8] >> (8 * (i % 8)));
    // The key file's MAC input holds half of a derived key.
    OPENSSL_cleanse(last, sizeof last);
    OPENSSL_cleanse(state, sizeof state);
    return out;
}

}  // namespace jox::chain
