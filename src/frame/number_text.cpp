/*
 * Parses with from_chars, which ignores the locale, and accepts only a text consumed whole.
 */
#include "frame/number_text.hpp"

#include <charconv>
#include <cmath>

namespace jox::frame {

double number_or_zero(std::string_view text, NonFinite non_finite) {
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "1.5x" stops before the x and gives 0; so does "1e999", out of range.
    if (ec != std::errc() || ptr != text.data() + text.size()) return 0;
    if (non_finite == NonFinite::zero && !std::isfinite(value)) return 0;
    return value;
}

}  // namespace jox::frame
