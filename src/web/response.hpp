#pragma once
// The answer envelope of every handler: {"code":..,"message":..,"result":..} with HTTP status = code.
#include <string_view>

#include "web/context.hpp"
#include "web/json.hpp"

namespace jox::web {

inline constexpr std::string_view kResponseSuccess = "Response success";
inline constexpr std::string_view kJsonContentType = "application/json; charset=utf-8";

// Writes the envelope; replaces anything written before.
void respond(Context& ctx, int code, std::string_view message, const Json& result = nullptr);

// The envelope's bytes (for tests and callers that build answers elsewhere).
std::string envelope_body(int code, std::string_view message, const Json& result);

}  // namespace jox::web
