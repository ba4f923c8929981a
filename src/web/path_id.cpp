/*
 * Reads decimal ids from text and path parameters.
 */
#include "web/path_id.hpp"

namespace jox::web {

std::optional<int64_t> decimal_id(std::string_view text, frame::SignRule signs) {
    auto value = frame::parse_decimal_int(text, signs);
    if (!value) return std::nullopt;
    return *value;
}

int64_t id_param(const Context& ctx, std::string_view name, frame::SignRule signs) {
    // A literal "0" and unreadable text both give 0; decimal_id tells them apart.
    return decimal_id(ctx.param(name), signs).value_or(0);
}

}  // namespace jox::web
