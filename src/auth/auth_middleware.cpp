#include "auth/auth_middleware.hpp"

#include <string>

#include "auth/login_check.hpp"
#include "web/response.hpp"

namespace jox::auth {
namespace {

void run_check(web::Context& ctx, db::Database& db, const UnixClock& clock) {
    auto user = check_login(ctx.header("Authorization").value_or(""), db, clock);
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

web::HandlerFunc auth_middleware(db::Database& db, UnixClock clock) {
    return [&db, clock = std::move(clock)](web::Context& ctx) { run_check(ctx, db, clock); };
}

}  // namespace jox::auth
