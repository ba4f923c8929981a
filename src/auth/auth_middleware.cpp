/*
 * Lets a request reach the later handlers only when check_login accepts its Authorization header.
 * An accepted user's id and name are put in the request context before next() runs; a refused
 * request is answered 400 with the check's message and aborted.
 */
#include "auth/auth_middleware.hpp"

#include <string>

#include "auth/login_check.hpp"
#include "web/response.hpp"

namespace jox::auth {
namespace {

void run_check(web::Context& ctx, db::Database& db, const std::string& token_secret, const UnixClock& clock) {
    // A missing header is checked as empty text.
    auto user = check_login(ctx.header("Authorization").value_or(""), db, token_secret, clock);
    if (!user) {
        web::respond(ctx, 400, user.message());
        ctx.abort();
        return;
    }
    ctx.set(kUserIdKey, user->user_id);
    ctx.set(kUserNameKey, user->user_name);
    ctx.next();
}

}  // namespace

web::HandlerFunc auth_middleware(db::Database& db, std::string token_secret, UnixClock clock) {
    // The database is captured by reference and must outlive the handler; the secret and clock are
    // owned by it.
    return [&db, token_secret = std::move(token_secret), clock = std::move(clock)](web::Context& ctx) {
        run_check(ctx, db, token_secret, clock);
    };
}

}  // namespace jox::auth
