/*
 * Turns bytes into lowercase hexadecimal text and decodes such text in either case, rejecting bad
 * input as a whole.
 */
#include "frame/hex.hpp"

namespace jox {

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string to_hex(const unsigned char* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High half first: 0xAF gives 'a', then 'f'. Unsigned bytes keep the shifted index within
        // 0 to 15.
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0f]);
    }
    return out;
}

std::string to_hex(std::string_view bytes) {
    return to_hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

Result<std::string> from_hex(std::string_view text) {
    // With an even length, text[i + 1] exists on every pass; empty text decodes to an empty
    // string.
    if (text.size() % 2 != 0) return make_error("encoding/hex: odd length hex string");
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hex_digit_value(text[i]);
        const int low = hex_digit_value(text[i + 1]);
        // Tested before combining, as -1 would corrupt the byte; "4a" gives 4 and 10, hence 0x4A.
        if (high < 0 || low < 0) return make_error("encoding/hex: invalid byte in hex string");
        out.push_back(static_cast<char>((high << 4) | low));
    }
    return out;
}

}  // namespace jox
