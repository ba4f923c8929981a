#pragma once
// Chain account and action names: up to 12 characters of ".12345abcdefghijklmnopqrstuvwxyz" (5 bits
// each) and a 13th of ".12345abcdefghij" (4 bits), packed into a uint64 from the top bit down.
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace jox::chain {

// Refuses other characters, more than 13 characters, a 13th character past 'j' and trailing dots
// (a name must read back as written). The empty name is 0.
Result<std::uint64_t> name_from_string(std::string_view text);
std::string name_to_string(std::uint64_t value);

}  // namespace jox::chain
