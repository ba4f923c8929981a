#pragma once
// Numeric path parameters (":id"): a decimal integer filling the whole text, its sign as `signs` allows
// (by default an optional leading "+", then an optional "-"); anything else reads as nothing, which the
// routes take as id 0 (no row has it).
#include <cstdint>
#include <optional>
#include <string_view>

#include "frame/utils.hpp"
#include "web/context.hpp"

namespace jox::web {

std::optional<int64_t> decimal_id(std::string_view text, frame::SignRule signs = frame::SignRule::plus_then_minus);

// The path parameter `name` as decimal_id reads it; 0 when it does not read.
int64_t id_param(const Context& ctx, std::string_view name = "id",
                 frame::SignRule signs = frame::SignRule::plus_then_minus);

}  // namespace jox::web
