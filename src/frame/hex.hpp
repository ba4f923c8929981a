#pragma once
// Hexadecimal text of bytes (ids, digests, daemon replies, chain action data) and back.
#include <cstddef>
#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace jox {

// Two lowercase hex digits per byte, no prefix or separator.
std::string to_hex(std::string_view bytes);
std::string to_hex(const unsigned char* data, std::size_t size);

// The value of one hex digit (either case), or -1.
int hex_digit_value(char c);

// Two digits per byte, upper or lower case, even length. The error never quotes the input.
Result<std::string> from_hex(std::string_view text);

}  // namespace jox
