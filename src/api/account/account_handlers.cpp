/*
 * Answers the account requests: the methods check their input, call the AccountStore or the chain
 * lookup, and turn the outcome into ok or fail. Login finds the account by name, checks the
 * password, then the status, and only then issues a token. Both password changes share
 * change_password. The current user is the name found in the request context under
 * auth::kUserNameKey, not anything from the request body.
 */
#include "api/account/account_handlers.hpp"

#include "auth/auth_middleware.hpp"
#include "auth/login_check.hpp"
#include "auth/password.hpp"
#include "auth/token.hpp"
#include "chain/account_lookup.hpp"
#include "db/query_parts.hpp"
#include "frame/json.hpp"
#include "frame/log.hpp"
#include "web/paging.hpp"
#include "web/path_id.hpp"

namespace jox::api::account {
namespace {

// Shared by an unknown name, a wrong password and a token failure, so that the message does not
// tell which names exist.
constexpr const char* kLoginFailed = "Incorrect username or password";
constexpr const char* kCreationFailed = "Account creation failed";
constexpr const char* kLoginBusy = "Too many logins at once, please try again";

using web::fail;
using web::fail_logged;
using web::ok;

// A missing name becomes an empty one. The password update then matches no account unless one has
// an empty name, and change_password reports zero changed rows as a failure.
std::string user_name_of(const web::Context& ctx) {
    const auto* name = ctx.get_as<std::string>(auth::kUserNameKey);
    return name ? *name : std::string();
}

// Copies no password hash into the answer record. A NULL status is shown as 0, the value that
// login treats as disabled.
AccountVo vo_of(const models::AccountEntity& row) {
    return AccountVo{row.id, row.created_at, row.updated_at, row.username, row.status.value_or(0)};
}

}  // namespace

int64_t parse_account_id(std::string_view text) { return web::decimal_id(text).value_or(0); }

Account::Account(const service::Services& services) : services_(services), store_(services.db()) {}

web::Answer Account::register_account(const CreateAccountDto& dto) {
    if (dto.password != dto.confirm_password) return fail("password not match");
    auto hash = auth::make_password(dto.password, services_.settings.salt);
    if (!hash) {
        log::file_println("Password encryption failed : " + hash.message());
        return fail(kCreationFailed);
    }
    // Three outcomes are possible: an error, false when a live account already exists, and true
    // when this call created the account. Hence the two separate tests below.
    auto created = store_.create_sole_account(dto.user_name, *hash);
    if (!created) {
        log::file_println("Account creation failed : " + created.message());
        return fail(kCreationFailed);
    }
    if (!*created) return fail("The mining pool account already exists, please login with the existing account");
    return ok("created successfully");
}

web::Answer Account::check_quv_account(const QuvAccountDto& dto) {
    if (chain::look_up_account_with_tries(services_.account().get(), dto.quv_account, services_.pause))
        return ok("quv account is correct");
    return fail("Incorrect quv account");
}

web::Answer Account::login(const AccountDto& dto) {
    auto account = store_.find_by_username(dto.user_name);
    if (!account) {
        web::log_failure("Failed to query data by username", account.error());
        // No user costs what a wrong password costs.
        auth::check_password_against_nothing(dto.password, services_.settings.salt);
        return fail(kLoginFailed);
    }
    // The password is checked first, so that only its holder learns that the account is disabled.
    auto match = auth::verify_password(account->password, dto.password, services_.settings.salt);
    // An empty match means that the check gave no verdict, and the caller is asked to try again; a
    // verdict of false is a wrong password.
    if (!match) return fail(kLoginBusy);
    if (!*match) {
        log::error("Verification password error");
        return fail(kLoginFailed);
    }
    // A NULL status counts as 0, so such an account cannot log in either.
    if (account->status.value_or(0) == 0) return fail(auth::kAccountDisabled);
    // The token's time comes from the services' clock, cut to whole seconds: 1700000000.9 s
    // becomes 1700000000.
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(services_.now().time_since_epoch()).count();
    auto token = auth::generate_token(account->id, account->username, services_.settings.token_secret, now);
    if (!token) {
        log::error("Failed to generate token");
        return fail(kLoginFailed);
    }
    // Keys in sorted order: the answer is a map.
    Json result{{"id", account->id}, {"token", *token}, {"token_type", "bearer"}, {"username", account->username}};
    return ok(std::move(result));
}

web::Answer Account::delete_account_by_id(web::Context& ctx) {
    auto removed = store_.soft_delete(web::id_param(ctx));
    if (!removed) {
        web::log_failure("Failed to delete account by id", removed.error());
        return fail("failed to delete");
    }
    return ok("successfully deleted");
}

// Common part of both password changes: compares the two entries, hashes the password and passes
// the hash to set_password, which picks the row by id or by name and returns the number of rows
// changed.
template <class SetPassword>
web::Answer Account::change_password(const ModifyAccountPassword& dto, SetPassword set_password) {
    if (dto.password != dto.confirm_password) return fail("The two passwords do not match");
    auto hash = auth::make_password(dto.password, services_.settings.salt);
    if (!hash) {
        web::log_failure("Password encryption failed", hash.error());
        return fail(kCreationFailed);
    }
    Result<int64_t> changed = set_password(*hash);
    if (!changed) {
        return fail_logged("Failed to change password", changed.error());
    }
    // No live account matched: nothing was changed, so success would be a false report.
    if (*changed == 0) return fail("Failed to change password");
    return ok("password has been updated");
}

web::Answer Account::modify_password_by_id(const ModifyAccountPassword& dto, web::Context& ctx) {
    const int64_t account_id = web::id_param(ctx);
    return change_password(dto, [&](const std::string& hash) { return store_.set_password_by_id(account_id, hash); });
}

web::Answer Account::update_current_account_password(const ModifyAccountPassword& dto, web::Context& ctx) {
    const std::string name = user_name_of(ctx);
    return change_password(dto, [&](const std::string& hash) { return store_.set_password_by_username(name, hash); });
}

web::Answer Account::update_status_by_id(web::Context& ctx) {
    const int64_t account_id = web::id_param(ctx);
    auto current = store_.read_status(account_id);
    if (!current) {
        web::log_failure("Failed to query account data based on id", current.error());
        return fail("fail to edit");
    }
    // Flips the status: 0, which is also how read_status gives NULL, becomes 1, and any other
    // value becomes 0, so a stored 2 would turn into 0.
    auto stored = store_.set_status(account_id, *current == 0 ? 1 : 0);
    if (!stored) {
        web::log_failure("Failed to modify status based on id", stored.error());
        return fail("update failed");
    }
    return ok("update completed");
}

web::Answer Account::get_account_by_id(web::Context& ctx) {
    auto account = store_.find_by_id(web::id_param(ctx));
    if (account) return ok(vo_of(*account).to_json());
    web::log_failure("Failed to query account information based on id", account.error());
    // No such account: the zero record. A database failure is not reported as one.
    if (db::is_not_found(account.error())) return ok(AccountVo{}.to_json());
    return fail("Failed to query account information based on id");
}

web::Answer Account::get_account_page(web::Context& ctx) {
    const auto [page_number, page_size] = web::page_texts(ctx);
    const std::string username = ctx.default_query("username", "");
    auto rows = store_.page(username, page_number, page_size);
    if (!rows) {
        return fail_logged("query list failed", rows.error());
    }
    // Counts with the same filter but without paging, so that the total covers all pages: 25
    // matches at a page size of 10 give 25, not 10.
    auto total = store_.count_matching(username);
    if (!total) {
        return fail_logged("Query number failed", total.error());
    }
    // Starts as an array, so that a page without rows answers an empty list.
    Json data = Json::array();
    for (const auto& row : *rows) data.push_back(vo_of(row).to_json());
    return ok(web::paged_answer(*total, {page_number, page_size}, std::move(data)));
}

web::Answer Account::get_account_info(web::Context& ctx) {
    const auto* user_name = ctx.get_as<std::string>(auth::kUserNameKey);
    // No name in the context is answered as a success with an empty username, without a database
    // query.
    if (!user_name) return ok(Json{{"username", ""}});
    auto account = store_.find_by_username(*user_name);
    if (!account) {
        return fail_logged("Failed to query user info information based on id", account.error());
    }
    // The id goes out as text here, while login and AccountVo give it as a number.
    CurrentUser user{std::to_string(account->id), account->created_at, account->updated_at, account->username};
    return ok(user.to_json());
}

// Tells only whether a live account exists, not how many. Soft-deleted accounts do not count, so
// after the last one is deleted the answer is false again.
web::Answer Account::check_user(web::Context&) {
    auto live = store_.count_live();
    if (!live) {
        return fail_logged("Failed to count accounts", live.error());
    }
    return ok(Json{{"exist_user", *live > 0}});
}

}  // namespace jox::api::account
