/*
 * Turns an "Authorization" header value into a logged-in user: the token is cut out, verified, and
 * its account looked up. The order matters, as the database is queried only for a token whose
 * signature and times already held. Each failure returns one of the fixed messages, so the reason
 * a token did not parse is dropped here.
 */
#include "auth/login_check.hpp"

#include "db/query.hpp"
#include "frame/log.hpp"
#include "models/pool_tables.hpp"

namespace jox::auth {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::optional<std::string_view> token_of_header(std::string_view authorization) {
    std::string_view parts[2];
    size_t found = 0;
    size_t i = 0;
    while (i < authorization.size() && found < 2) {
        while (i < authorization.size() && is_space(authorization[i])) ++i;
        size_t start = i;
        while (i < authorization.size() && !is_space(authorization[i])) ++i;
        // "Bearer abc x" gives "Bearer" and "abc"; the first part is not compared with any scheme
        // name.
        if (i > start) parts[found++] = authorization.substr(start, i - start);
    }
    if (found < 2) return std::nullopt;
    return parts[1];
}

Result<LoggedInUser> check_login(std::string_view authorization, db::Executor& db, std::string_view token_secret,
                                 const UnixClock& clock) {
    auto token = token_of_header(authorization);
    if (!token) return make_error(kTokenMustExist);
    auto claims = parse_token(*token, token_secret, clock ? clock() : unix_now());
    if (!claims) return make_error(kTokenParsingError);

    auto account =
        db::Query<models::AccountEntity>(db).select({"id", "status"}).where_eq("id", claims->user_id).first();
    if (!account) {
        // A missing account and a failed query get the same answer; only the failed query is
        // logged.
        if (!db::is_not_found(account.error())) log::error("Failed to query account of token" + account.message());
        return make_error(kTokenIllegal);
    }
    // A disabled account's tokens stop working at once, not when they expire.
    if (account->status.value_or(0) == 0) return make_error(kAccountDisabled);
    return LoggedInUser{claims->user_id, claims->username};
}

}  // namespace jox::auth
