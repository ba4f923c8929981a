#pragma once
// Login tokens: compact JSON Web Tokens signed with HMAC-SHA256 under the token signing key, valid
// 7 days. Verification accepts HS256 only and compares signatures in constant time.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "frame/result.hpp"

namespace jox::auth {

inline constexpr int64_t kTokenLifetimeSeconds = 604800;
inline constexpr const char* kTokenIssuer = "tarnVale";
inline constexpr const char* kTokenSubject = "token";

struct Claims {
    int64_t user_id = 0;
    std::string username;
    std::string issuer;
    std::string subject;
    std::optional<int64_t> expires_at;  // "exp"
    std::optional<int64_t> not_before;  // "nbf"
    std::optional<int64_t> issued_at;   // "iat"
};

// Unix seconds now; tests pass their own.
using UnixClock = std::function<int64_t()>;
int64_t unix_now();

// Signs the claims of a new token for the account issued at `now`.
Result<std::string> generate_token(int64_t user_id, std::string_view username, std::string_view key, int64_t now);
// Verifies the token's form, algorithm and signature, then its times at `now` (expired when now > exp,
// not yet valid when iat > now or now < nbf).
Result<Claims> parse_token(std::string_view token, std::string_view key, int64_t now);

}  // namespace jox::auth
