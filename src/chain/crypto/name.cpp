/*
 * Converts names to and from their uint64 form through one symbol table. symbol_of returns the
 * index of the same character in kAlphabet, so the two must change together. Packing fills from
 * the top bit down, and reading peels symbols off the low end.
 */
#include "chain/crypto/name.hpp"

namespace jox::chain {
namespace {

constexpr char kAlphabet[] = ".12345abcdefghijklmnopqrstuvwxyz";
constexpr std::size_t kMaxLength = 13;

int symbol_of(char c) {
    if (c == '.') return 0;
    if (c >= '1' && c <= '5') return c - '1' + 1;
    if (c >= 'a' && c <= 'z') return c - 'a' + 6;
    return -1;
}

}  // namespace

Result<std::uint64_t> name_from_string(std::string_view text) {
    if (text.size() > kMaxLength) return make_error("invalid name: longer than 13 characters");
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int symbol = symbol_of(text[i]);
        if (symbol < 0) return make_error("invalid name: only . 1-5 a-z are allowed");
        if (i < 12) {
            // The first character lands in bits 59..63 and the twelfth in bits 4..8: "a" is symbol
            // 6 and gives 0x3000000000000000.
            value |= static_cast<std::uint64_t>(symbol) << (64 - 5 * (i + 1));
        } else {
            if (symbol > 0x0f) return make_error("invalid name: 13th character must be one of . 1-5 a-j");
            value |= static_cast<std::uint64_t>(symbol);
        }
    }
    // A dot is symbol 0, so "a." would pack to the same value as "a".
    if (!text.empty() && text.back() == '.') return make_error("invalid name: trailing dot");
    return value;
}

std::string name_to_string(std::uint64_t value) {
    std::string text(kMaxLength, '.');
    for (std::size_t i = 0; i < kMaxLength; ++i) {
        const bool last = i == 0;  // the 13th character holds 4 bits
        text[kMaxLength - 1 - i] = kAlphabet[value & (last ? 0x0f : 0x1f)];
        value >>= last ? 4 : 5;
    }
    // Value 0 is all dots and yields the empty text.
    const auto end = text.find_last_not_of('.');
    text.resize(end == std::string::npos ? 0 : end + 1);
    return text;
}

}  // namespace jox::chain
