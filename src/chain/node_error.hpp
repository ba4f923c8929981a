#pragma once
// The text of a node's refusal: its message, the error's own text and every detail message, so that
// callers can tell "Internal Service Error" and contract assertions apart.
#include <string>
#include <string_view>

namespace jox::chain {

std::string node_error_text(std::string_view endpoint, long status, std::string_view body);

}  // namespace jox::chain
