/*
 * Encodes and decodes Base64 in two alphabets. The base64url pair streams bits through an
 * accumulator, adding 8 or 6 at a time and taking out 6 or 8; the standard pair works on whole
 * groups of three bytes and four characters, where padding has a fixed place. Both decoders share
 * one digit lookup and give no partial output on failure.
 */
#include "frame/base64.hpp"

#include <array>
#include <cstdint>

namespace jox {
namespace {

constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kStdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of one digit; the two alphabets differ only in their last two digits.
int digit_value(char c, char digit62, char digit63) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == digit62) return 62;
    if (c == digit63) return 63;
    return -1;
}

}  // namespace

std::string base64url_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        // Old bits may run off the top of acc without harm: at most 12 low bits are still waiting
        // to be written.
        acc = (acc << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(kUrlAlphabet[(acc >> bits) & 0x3f]);
        }
    }
    // One or two bytes left over leave 2 or 4 bits, which are filled up with zeros on the right.
    // The byte 0xFF gives '_' for its first six bits, then 11 becomes 110000, which is 48 or 'w':
    // "_w".
    if (bits > 0) out.push_back(kUrlAlphabet[(acc << (6 - bits)) & 0x3f]);
    return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
    // A single character left over carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = digit_value(c, '-', '_');
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        // One test is enough: at most 6 bits wait before a digit is added, so a digit completes at
        // most one byte.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xff));
        }
    }
    // Leftover bits must be zero, so that every text decodes from exactly one encoding.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out.push_back(kStdAlphabet[(n >> s) & 63]);
    }
    // One or two bytes remain, and the missing ones count as zero. The byte 0xFF makes n =
    // 0xFF0000, whose first two digits are 63 and 48: "/w==".
    if (i < bytes.size()) {
        uint32_t n = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= uint8_t(bytes[i + 1]) << 8;
        out.push_back(kStdAlphabet[(n >> 18) & 63]);
        out.push_back(kStdAlphabet[(n >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kStdAlphabet[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

Result<std::string> base64_decode_strict(std::string_view text) {
    if (text.size() % 4 != 0) return make_error("base64: length is not a multiple of 4");
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        // Empty text never enters the loop and decodes to an empty string.
        const bool last = i + 4 == text.size();
        std::array<int, 4> v{};
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=') {
                // Padding may only fill the last one or two places of the last group.
                if (!last || k < 2) return make_error("base64: misplaced padding");
                ++pad;
                v[k] = 0;
                continue;
            }
            // Refuses a group such as "ab=c", where a digit follows the padding.
            if (pad > 0) return make_error("base64: data after padding");
            v[k] = digit_value(c, '+', '/');
            if (v[k] < 0) return make_error("base64: invalid character");
        }
        const uint32_t n = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
        // With two pads only the top byte of n is data. "/w==" gives 0xFF0000 and passes; "/x=="
        // gives 0xFF1000 and is refused, as it would decode to the same byte.
        if (pad == 2 && (n & 0xffff) != 0) return make_error("base64: non-zero trailing bits");
        if (pad == 1 && (n & 0xff) != 0) return make_error("base64: non-zero trailing bits");
        out.push_back(char((n >> 16) & 0xff));
        if (pad < 2) out.push_back(char((n >> 8) & 0xff));
        if (pad < 1) out.push_back(char(n & 0xff));
    }
    return out;
}

}  // namespace jox
