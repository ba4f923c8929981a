#pragma once
// Request and answer records of the account routes, with the binding rules of their bodies.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/time.hpp"
#include "frame/json.hpp"
#include "web/bind.hpp"

namespace jox::api::account {

struct AccountDto {
    static constexpr bool kJsonBody = true;  // read as JSON whatever the content type
    std::string user_name;
    std::string password;

    static auto binding() {
        return web::fields(web::field("username", &AccountDto::user_name).required().length(3, 10),
                           web::field("password", &AccountDto::password).required().length(6, 16));
    }
};

struct CreateAccountDto {
    static constexpr bool kJsonBody = true;  // read as JSON whatever the content type
    std::string user_name;
    std::string password;
    std::string confirm_password;

    static auto binding() {
        return web::fields(web::field("username", &CreateAccountDto::user_name).required().length(3, 10),
                           web::field("password", &CreateAccountDto::password).required().length(6, 16),
                           web::field("confirmPassword", &CreateAccountDto::confirm_password).required().length(6, 16));
    }
};

struct ModifyAccountPassword {
    static constexpr bool kJsonBody = true;  // read as JSON whatever the content type
    std::string password;
    std::string confirm_password;

    static auto binding() {
        return web::fields(
            web::field("password", &ModifyAccountPassword::password).required().length(6, 16),
            web::field("confirmPassword", &ModifyAccountPassword::confirm_password).required().length(6, 16));
    }
};

struct QuvAccountDto {
    static constexpr bool kJsonBody = true;  // read as JSON whatever the content type
    std::string quv_account;

    static auto binding() { return web::fields(web::field("quv_account", &QuvAccountDto::quv_account)); }
};

// One account in answers.
struct AccountVo {
    int64_t id = 0;
    db::Timestamp created_at;
    db::Timestamp updated_at;
    std::string username;
    int64_t status = 0;

    Json to_json() const;
};

// The logged-in account.
struct CurrentUser {
    std::string id;  // decimal account id
    db::Timestamp created_at;
    db::Timestamp updated_at;
    std::string user_name;

    Json to_json() const;
};

}  // namespace jox::api::account
