#pragma once
// The login-check step of protected routes. On success it sets the context values "userId" (int64_t)
// and "userName" (std::string) for the handler; otherwise it answers 400 with the envelope and the
// chain stops.
#include <string>

#include "auth/token.hpp"
#include "db/database.hpp"
#include "web/context.hpp"

namespace jox::auth {

inline constexpr const char* kUserIdKey = "userId";
inline constexpr const char* kUserNameKey = "userName";

// The step over the given database, verifying tokens under `token_secret`; `clock` answers the current
// Unix time (the system's when null).
web::HandlerFunc auth_middleware(db::Database& db, std::string token_secret, UnixClock clock = nullptr);

}  // namespace jox::auth
