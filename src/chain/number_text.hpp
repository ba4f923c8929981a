#pragma once
// Reads a decimal text as a 64-bit float the way the chain's figures are shown: a text that is not a
// finite number reads as 0.
#include <string_view>

namespace jox::chain {

double number_or_zero(std::string_view text);

}  // namespace jox::chain
