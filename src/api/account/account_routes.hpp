#pragma once
// The route group "account" under /api/v1: registration, login and management of the administrator.
#include "api/account/account_handlers.hpp"
#include "db/database.hpp"
#include "web/router.hpp"

namespace jox::api::account {

// Registers the eleven account routes on the /api/v1 group, protected ones behind AuthMiddleWare(),
// with handlers over `db`.
void account_router(web::RouterGroup& api, db::Database& db);
// The same with handler options and the login-check step given (tests).
void account_router(web::RouterGroup& api, db::Database& db, AccountOptions options, web::HandlerFunc login_check);

}  // namespace jox::api::account
