#pragma once
// Request and answer records of the account routes, with the binding rules of their bodies.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/time.hpp"
#include "frame/result.hpp"

namespace jox::api::account {

struct AccountDto {
    std::string UserName;  // "username": required, 3 to 10 characters
    std::string Password;  // "password": required, 6 to 16
};

struct CreateAccountDto {
    std::string UserName;
    std::string Password;
    std::string ConfirmPassword;  // "confirmPassword": required, 6 to 16
};

struct ModifyAccountPassword {
    std::string Password;
    std::string ConfirmPassword;
};

struct QuvAccountDto {
    std::string QuvAccount;  // "quv_account": no rule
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

// Binding: the body must be a JSON object whose fields meet the rules; the error says which rule failed.
Result<AccountDto> bind_account(std::string_view body);
Result<CreateAccountDto> bind_create_account(std::string_view body);
Result<ModifyAccountPassword> bind_modify_password(std::string_view body);
Result<QuvAccountDto> bind_quv_account(std::string_view body);

}  // namespace jox::api::account
