/*
 * Converts bytes to hex text and Base64 text to bytes. The decoder is strict: each byte string has
 * just one accepted spelling, and anything else ends in an error.
 */
#include "storage/codec.hpp"

#include <array>
#include <cstdint>

namespace jox::storage {

std::string to_lower_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Unsigned, so that a byte of 0x80 or more does not shift to a negative index.
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0f]);
    }
    return out;
}

namespace {

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

Result<std::string> decode_base64_strict(std::string_view text) {
    // Empty text passes and decodes to an empty string.
    if (text.size() % 4 != 0) return make_error("base64: length is not a multiple of 4");
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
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
            if (pad > 0) return make_error("base64: data after padding");
            v[k] = base64_value(c);
            if (v[k] < 0) return make_error("base64: invalid character");
        }
        // Four 6-bit values make 24 bits, the first on top; padding counts as 0.
        const uint32_t n = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
        // With two pads only the top 8 bits are data. "TQ==" gives 0x4D0000 and decodes to "M";
        // "TR==" gives 0x4D1000 and is refused, since it would otherwise decode to "M" as well.
        if (pad == 2 && (n & 0xffff) != 0) return make_error("base64: non-zero trailing bits");
        if (pad == 1 && (n & 0xff) != 0) return make_error("base64: non-zero trailing bits");
        out.push_back(char((n >> 16) & 0xff));
        if (pad < 2) out.push_back(char((n >> 8) & 0xff));
        if (pad < 1) out.push_back(char(n & 0xff));
    }
    return out;
}

}  // namespace jox::storage
