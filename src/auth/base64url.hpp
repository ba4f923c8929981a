#pragma once
// Unpadded base64url (the token segment encoding).
#include <optional>
#include <string>
#include <string_view>

namespace jox::auth {

std::string base64url_encode(std::string_view bytes);
// Refuses padding, characters outside the alphabet, and impossible lengths.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace jox::auth
