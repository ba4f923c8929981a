#include "api/account/account_dto.hpp"

#include "frame/validators.hpp"

namespace jox::api::account {
namespace {

Result<nlohmann::json> parse_object(std::string_view body) {
    auto value = nlohmann::json::parse(body, nullptr, false);
    if (value.is_discarded()) return make_error("invalid JSON body");
    if (!value.is_object()) return make_error("the body must be a JSON object");
    return value;
}

// A text field: absent or null reads as empty; any other kind is a binding error.
Result<std::string> text_field(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::string();
    if (!it->is_string()) return make_error(std::string("field ") + key + " must be a string, not " + it->type_name());
    return it->get<std::string>();
}

struct Rule {
    size_t min;
    size_t max;
};

// The rule "required" plus a length range in characters, with the validator's message form.
Status check_rule(const std::string& value, const char* type, const char* field, Rule rule) {
    auto fail = [&](const char* tag) {
        return make_error(std::string("Key: '") + type + "." + field + "' Error:Field validation for '" + field +
                          "' failed on the '" + tag + "' tag");
    };
    if (value.empty()) return fail("required");
    size_t n = frame::count_code_points(value);
    if (n < rule.min) return fail("min");
    if (n > rule.max) return fail("max");
    return {};
}

constexpr Rule kUserName{3, 10};
constexpr Rule kPassword{6, 16};

}  // namespace

nlohmann::ordered_json AccountVo::to_json() const {
    return {{"id", Id},
            {"createdAt", CreatedAt.unix_seconds()},
            {"updatedAt", UpdatedAt.unix_seconds()},
            {"username", Username},
            {"status", Status}};
}

nlohmann::ordered_json CurrentUser::to_json() const {
    return {{"id", Id},
            {"created_at", CreatedAt.unix_seconds()},
            {"updated_at", UpdatedAt.unix_seconds()},
            {"username", UserName}};
}

Result<AccountDto> bind_account(std::string_view body) {
    auto object = parse_object(body);
    if (!object) return object.error();
    auto user = text_field(*object, "username");
    if (!user) return user.error();
    auto password = text_field(*object, "password");
    if (!password) return password.error();
    if (auto st = check_rule(*user, "AccountDto", "UserName", kUserName); !st) return st.error();
    if (auto st = check_rule(*password, "AccountDto", "Password", kPassword); !st) return st.error();
    return AccountDto{*user, *password};
}

Result<CreateAccountDto> bind_create_account(std::string_view body) {
    auto object = parse_object(body);
    if (!object) return object.error();
    auto user = text_field(*object, "username");
    if (!user) return user.error();
    auto password = text_field(*object, "password");
    if (!password) return password.error();
    auto confirm = text_field(*object, "confirmPassword");
    if (!confirm) return confirm.error();
    if (auto st = check_rule(*user, "CreateAccountDto", "UserName", kUserName); !st) return st.error();
    if (auto st = check_rule(*password, "CreateAccountDto", "Password", kPassword); !st) return st.error();
    if (auto st = check_rule(*confirm, "CreateAccountDto", "ConfirmPassword", kPassword); !st) return st.error();
    return CreateAccountDto{*user, *password, *confirm};
}

Result<ModifyAccountPassword> bind_modify_password(std::string_view body) {
    auto object = parse_object(body);
    if (!object) return object.error();
    auto password = text_field(*object, "password");
    if (!password) return password.error();
    auto confirm = text_field(*object, "confirmPassword");
    if (!confirm) return confirm.error();
    if (auto st = check_rule(*password, "ModifyAccountPassword", "Password", kPassword); !st) return st.error();
    if (auto st = check_rule(*confirm, "ModifyAccountPassword", "ConfirmPassword", kPassword); !st) return st.error();
    return ModifyAccountPassword{*password, *confirm};
}

Result<QuvAccountDto> bind_quv_account(std::string_view body) {
    auto object = parse_object(body);
    if (!object) return object.error();
    auto name = text_field(*object, "quv_account");
    if (!name) return name.error();
    return QuvAccountDto{*name};
}

}  // namespace jox::api::account
