// The exact decimal parser: whatever it accepts prints back to a text it reads as the same value.
#include <cstdint>
#include <string_view>

#include "frame/decimal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;  // longer numbers only cost time
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto parsed = jox::Decimal::parse(input);
    if (!parsed) return 0;
    auto again = jox::Decimal::parse(parsed->to_string());
    if (!again || !(*again == *parsed)) __builtin_trap();
    return 0;
}
