#pragma once
// Lowercase hex of the daemon's reply bytes (their strict Base64 is frame/base64.hpp).
#include <string>
#include <string_view>

namespace jox::storage {

// Two lowercase hex digits per byte, no prefix or separator.
std::string to_lower_hex(std::string_view bytes);

}  // namespace jox::storage
