#include "web/path_id.hpp"

#include <charconv>

namespace jox::web {

std::optional<int64_t> decimal_id(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int64_t id_param(const Context& ctx, std::string_view name) { return decimal_id(ctx.param(name)).value_or(0); }

}  // namespace jox::web
