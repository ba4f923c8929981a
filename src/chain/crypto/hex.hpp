#pragma once
// Hexadecimal text <-> bytes, as the chain node and the key file write byte values.
#include <cstddef>
#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace jox::chain {

// Lower-case hex of the bytes.
std::string to_hex(std::string_view bytes);
std::string to_hex(const unsigned char* data, std::size_t size);

// Two digits per byte, upper or lower case, even length. The error never quotes the input.
Result<std::string> from_hex(std::string_view text);

}  // namespace jox::chain
