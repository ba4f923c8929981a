#pragma once
// Lowercase hex text of bytes (ids, digests, daemon replies).
#include <string>
#include <string_view>

namespace jox {

// Two lowercase hex digits per byte, no prefix or separator.
std::string to_lower_hex(std::string_view bytes);

}  // namespace jox
