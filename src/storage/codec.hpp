#pragma once
// Byte-text conversions used on the daemon's replies: lowercase hex and strict standard Base64.
#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace jox::storage {

// Two lowercase hex digits per byte, no prefix or separator.
std::string to_lower_hex(std::string_view bytes);

// Standard alphabet with '=' padding; the length must be a multiple of 4, padding only at the end and
// unused trailing bits zero. Anything else is an error, never a partial result.
Result<std::string> decode_base64_strict(std::string_view text);

}  // namespace jox::storage
