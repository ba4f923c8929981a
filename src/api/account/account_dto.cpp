#include "api/account/account_dto.hpp"


namespace jox::api::account {
namespace {

template <class Dto>
Result<Dto> bind_body(std::string_view body) {
    Dto dto;
    if (auto bound = web::bind_json_text(body, dto); !bound) return bound.error();
    return dto;
}

}  // namespace

nlohmann::ordered_json AccountVo::to_json() const {
    return {{"id", id},
            {"createdAt", created_at.unix_seconds()},
            {"updatedAt", updated_at.unix_seconds()},
            {"username", username},
            {"status", Status}};
}

nlohmann::ordered_json CurrentUser::to_json() const {
    return {{"id", id},
            {"created_at", created_at.unix_seconds()},
            {"updated_at", updated_at.unix_seconds()},
            {"username", user_name}};
}

Result<AccountDto> bind_account(std::string_view body) { return bind_body<AccountDto>(body); }

Result<CreateAccountDto> bind_create_account(std::string_view body) { return bind_body<CreateAccountDto>(body); }

Result<ModifyAccountPassword> bind_modify_password(std::string_view body) {
    return bind_body<ModifyAccountPassword>(body);
}

Result<QuvAccountDto> bind_quv_account(std::string_view body) { return bind_body<QuvAccountDto>(body); }

}  // namespace jox::api::account
