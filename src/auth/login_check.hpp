#pragma once
// The login check of protected routes, apart from any router: the "Authorization" header is split at
// runs of white space, its second part is the token; the token must verify and name a live, enabled
// account. Failures come back with the message that the route answers with status 400.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/token.hpp"
#include "db/database.hpp"
#include "frame/result.hpp"

namespace jox::auth {

inline constexpr const char* kTokenMustExist = "token must exist";
inline constexpr const char* kTokenParsingError = "token parsing error";
inline constexpr const char* kTokenIllegal = "The current token is illegal";
inline constexpr const char* kAccountDisabled =
    "The current account is not allowed to log in, please contact the administrator";

// What the check hands to the route: the context values "userId" and "userName".
struct LoggedInUser {
    int64_t user_id = 0;
    std::string user_name;
};

// The token part of an "Authorization" header value, or nothing when it has fewer than two parts.
std::optional<std::string_view> token_of_header(std::string_view authorization);

// Runs the whole check against the account table, the token verified under `token_secret` at the clock's
// time (the system's when null); the error's message is the answer's message.
Result<LoggedInUser> check_login(std::string_view authorization, db::Executor& db, std::string_view token_secret,
                                 const UnixClock& clock = nullptr);

}  // namespace jox::auth
