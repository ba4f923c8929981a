#pragma once
// Request and answer records of the account routes, with the binding rules of their bodies.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/time.hpp"
#include "frame/result.hpp"
#include "web/bind.hpp"

namespace jox::api::account {

struct AccountDto {
    std::string UserName;
    std::string Password;

    static auto binding() {
        return web::fields(web::field("username", &AccountDto::UserName).required().length(3, 10),
                           web::field("password", &AccountDto::Password).required().length(6, 16));
    }
};

struct CreateAccountDto {
    std::string UserName;
    std::string Password;
    std::string ConfirmPassword;

    static auto binding() {
        return web::fields(web::field("username", &CreateAccountDto::UserName).required().length(3, 10),
                           web::field("password", &CreateAccountDto::Password).required().length(6, 16),
                           web::field("confirmPassword", &CreateAccountDto::ConfirmPassword).required().length(6, 16));
    }
};

struct ModifyAccountPassword {
    std::string Password;
    std::string ConfirmPassword;

    static auto binding() {
        return web::fields(
            web::field("password", &ModifyAccountPassword::Password).required().length(6, 16),
            web::field("confirmPassword", &ModifyAccountPassword::ConfirmPassword).required().length(6, 16));
    }
};

struct QuvAccountDto {
    std::string QuvAccount;

    static auto binding() { return web::fields(web::field("quv_account", &QuvAccountDto::QuvAccount)); }
};

// One account in answers.
struct AccountVo {
    int64_t Id = 0;
    db::Timestamp CreatedAt;
    db::Timestamp UpdatedAt;
    std::string Username;
    int64_t Status = 0;

    nlohmann::ordered_json to_json() const;
};

// The logged-in account.
struct CurrentUser {
    std::string Id;  // decimal account id
    db::Timestamp CreatedAt;
    db::Timestamp UpdatedAt;
    std::string UserName;

    nlohmann::ordered_json to_json() const;
};

// Binding of a JSON body with the rules above; the error says what did not bind.
Result<AccountDto> bind_account(std::string_view body);
Result<CreateAccountDto> bind_create_account(std::string_view body);
Result<ModifyAccountPassword> bind_modify_password(std::string_view body);
Result<QuvAccountDto> bind_quv_account(std::string_view body);

}  // namespace jox::api::account
