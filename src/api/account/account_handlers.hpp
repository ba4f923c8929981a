#pragma once
// The handlers of the account routes: each takes its request record or the request, and answers the
// response envelope's status, message and result.
#include <cstdint>
#include <string_view>

#include "api/account/account_dto.hpp"
#include "api/account/account_store.hpp"
#include "service/services.hpp"
#include "web/answer.hpp"

namespace jox::api::account {

// The eleven handlers of the account routes.
class Account {
public:
    explicit Account(const service::Services& services);

    web::Answer register_account(const CreateAccountDto& dto);
    web::Answer check_quv_account(const QuvAccountDto& dto);
    web::Answer login(const AccountDto& dto);
    web::Answer delete_account_by_id(web::Context& ctx);
    web::Answer modify_password_by_id(const ModifyAccountPassword& dto, web::Context& ctx);
    web::Answer update_current_account_password(const ModifyAccountPassword& dto, web::Context& ctx);
    web::Answer update_status_by_id(web::Context& ctx);
    web::Answer get_account_by_id(web::Context& ctx);
    web::Answer get_account_page(web::Context& ctx);
    web::Answer get_account_info(web::Context& ctx);
    web::Answer check_user(web::Context& ctx);

private:
    template <class SetPassword>
    web::Answer change_password(const ModifyAccountPassword& dto, SetPassword set_password);

    service::Services services_;
    AccountStore store_;
};

// The :id path parameter as a decimal integer; anything else is 0, which matches no account.
int64_t parse_account_id(std::string_view text);

}  // namespace jox::api::account
