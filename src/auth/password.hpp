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

// Spends what checking `password` with `salt` against a stored hash costs, against a fixed hash that
// matches nothing: a login for an unknown user takes as long as one with a wrong password. True when it
// hashed.
bool check_password_against_nothing(std::string_view password, std::string_view salt);

// Hashing runs on its own narrow lane: at most kHashLaneWidth hashes at once and kHashLaneWaiting
// callers waiting, so that a flood of logins cannot take every worker. A caller that finds the lane
// full fails at once; the calls above then fail without hashing.
inline constexpr unsigned kHashLaneWidth = 2;
inline constexpr unsigned kHashLaneWaiting = 6;

// check_password telling a full lane from a wrong password: true when the password matches, false when
// it does not (or cannot: a malformed hash, an over-long phrase), an error when the lane had no room for
// the check.
Result<bool> verify_password(std::string_view hash, std::string_view password, std::string_view salt);

}  // namespace jox::auth
