#pragma once
// Reads a decimal text as a 64-bit float the way the chain's figures are shown: a text that is not a
// number reads as 0.
#include <string_view>

namespace jox::frame {

// What number_or_zero makes of the texts "inf" and "nan".
enum class NonFinite {
    zero,  // they read as 0
    keep,  // they read as the infinity or not-a-number they spell
};

double number_or_zero(std::string_view text, NonFinite non_finite = NonFinite::zero);

}  // namespace jox::frame
