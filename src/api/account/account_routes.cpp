/*
 * Binds the account paths to the methods of Account. Registration, login, the chain account check
 * and check_user are open; the other seven rows need a login.
 */
#include "api/account/account_routes.hpp"

#include <memory>

namespace jox::api::account {

// Only the chain account check is put in the slow lane, since its lookup may take several tries.
std::vector<web::RouteRow<Account>> account_routes() {
    using enum web::Access;
    return {
        {"POST", "register", open, &Account::register_account},
        {"POST", "check_quv_account", open, &Account::check_quv_account, web::Lane::slow},
        {"POST", "login", open, &Account::login},
        {"DELETE", ":id", login, &Account::delete_account_by_id},
        {"PUT", ":id", login, &Account::modify_password_by_id},
        {"PUT", "modifyPassword", login, &Account::update_current_account_password},
        {"PATCH", ":id", login, &Account::update_status_by_id},
        {"GET", ":id", login, &Account::get_account_by_id},
        {"GET", "", login, &Account::get_account_page},
        {"GET", "info", login, &Account::get_account_info},
        {"GET", "check_user", open, &Account::check_user},
    };
}

// One Account serves all the rows, so its store's registration mutex is common to all registration
// requests of the group.
void register_routes(web::RouterGroup& api, const service::Services& services) {
    web::add_routes(api, "account", std::make_shared<Account>(services), account_routes(), services.login_check);
}

}  // namespace jox::api::account
