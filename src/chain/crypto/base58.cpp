/*
 * Converts between bytes and base58 text by treating the input as one big number and changing its
 * base. Leading zero bytes add nothing to the number's value, so they travel separately as leading
 * '1' characters. Both directions fold in one symbol at a time, least significant digit first, and
 * reverse the digits at the end.
 */
#include "chain/crypto/base58.hpp"

#include <vector>

#include <openssl/crypto.h>

namespace jox::chain {
namespace {

constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
// Longest text we accept: far above a 69-byte signature payload (95 characters), and it keeps the
// quadratic conversion cheap on hostile input.
constexpr std::size_t kMaxTextLength = 256;

int alphabet_index(char c) {
    for (int i = 0; i < 58; ++i)
        if (kAlphabet[i] == c) return i;
    return -1;
}

}  // namespace

std::string base58_encode(std::string_view bytes) {
    std::size_t zeros = 0;
    while (zeros < bytes.size() && bytes[zeros] == '\0') ++zeros;
    // Base-58 digits, least significant first.
    std::vector<unsigned char> digits;
    // One byte needs log(256)/log(58), about 1.37, digits, so 37 bytes reserve 52. The vector
    // never reallocates, which would leave an old copy of the digits that the wipe below cannot
    // reach.
    digits.reserve(bytes.size() * 138 / 100 + 1);
    for (std::size_t i = zeros; i < bytes.size(); ++i) {
        unsigned carry = static_cast<unsigned char>(bytes[i]);
        for (auto& d : digits) {
            // Multiplies the number so far by 256 and adds the new byte. For bytes 01 00 the
            // digits go from {1} to {24, 4}, printed as "5R".
            carry += static_cast<unsigned>(d) << 8;
            d = static_cast<unsigned char>(carry % 58);
            carry /= 58;
        }
        while (carry > 0) {
            digits.push_back(static_cast<unsigned char>(carry % 58));
            carry /= 58;
        }
    }
    std::string out(zeros, '1');
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) out.push_back(kAlphabet[*it]);
    OPENSSL_cleanse(digits.data(), digits.size());
    return out;
}

Result<std::string> base58_decode(std::string_view text) {
    if (text.size() > kMaxTextLength) return make_error("base58 text too long");
    std::size_t ones = 0;
    while (ones < text.size() && text[ones] == '1') ++ones;
    // Bytes, least significant first.
    std::vector<unsigned char> bytes;
    // A character adds less than one byte, so here too the vector never reallocates.
    bytes.reserve(text.size());
    for (std::size_t i = ones; i < text.size(); ++i) {
        const int value = alphabet_index(text[i]);
        if (value < 0) {
            OPENSSL_cleanse(bytes.data(), bytes.size());
            return make_error("invalid base58 character");
        }
        unsigned carry = static_cast<unsigned>(value);
        for (auto& b : bytes) {
            // The reverse step, times 58 plus the new digit: "5R" gives 4, then 24 + 4 * 58 = 256,
            // which is bytes 01 00.
            carry += static_cast<unsigned>(b) * 58;
            b = static_cast<unsigned char>(carry & 0xff);
            carry >>= 8;
        }
        while (carry > 0) {
            bytes.push_back(static_cast<unsigned char>(carry & 0xff));
            carry >>= 8;
        }
    }
    std::string out(ones, '\0');
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) out.push_back(static_cast<char>(*it));
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return out;
}

}  // namespace jox::chain
