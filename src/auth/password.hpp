#pragma once
// Administrator password hashes: bcrypt, cost 10, over the password immediately followed by the
// configured salt. bcrypt reads at most 72 bytes, so a longer input is refused instead of cut short.
#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace jox::auth {

inline constexpr int kBcryptCost = 10;
inline constexpr std::size_t kBcryptMaxBytes = 72;

// Hash of password + salt in the bcrypt text form ("$2b$10$...").
Result<std::string> make_password(std::string_view password, std::string_view salt);
// Succeeds only when `hash` is a bcrypt hash of password + salt.
Status check_password(std::string_view hash, std::string_view password, std::string_view salt);

// The same with the salt of the server settings.
Result<std::string> make_password(std::string_view password);
Status check_password(std::string_view hash, std::string_view password);

}  // namespace jox::auth
