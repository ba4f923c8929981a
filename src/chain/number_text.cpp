/*
 * Reads a text as a finite double; anything else gives 0, even trailing characters, as in "1.5 x".
 */
#include "chain/number_text.hpp"

#include <charconv>
#include <cmath>

namespace jox::chain {

double number_or_zero(std::string_view text) {
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value)) return 0;
    return value;
}

}  // namespace jox::chain
