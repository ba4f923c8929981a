#include "api/account/account_handlers.hpp"

#include <charconv>
#include <thread>

#include "api/account/account_dto.hpp"
#include "auth/password.hpp"
#include "db/query_parts.hpp"
#include "frame/log.hpp"

namespace jox::api::account {
namespace {

constexpr const char* kLoginFailed = "Incorrect username or password";
constexpr const char* kAccountDisabled =
    "The current account is not allowed to log in, please contact the administrator";
constexpr const char* kCreationFailed = "Account creation failed";
constexpr const char* kLoginBusy = "Too many logins at once, please try again";

bool not_found(const Error& e) { return e.message == db::kRecordNotFound; }

AccountVo vo_of(const models::AccountEntity& row) {
    return AccountVo{row.id, row.created_at, row.updated_at, row.username, row.status.value_or(0)};
}

}  // namespace

int64_t parse_account_id(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
    return value;
}

Account::Account(db::Database& db, AccountOptions options) : store_(db), options_(std::move(options)) {}

Answer Account::register_account(std::string_view body) {
    auto dto = bind_create_account(body);
    if (!dto) return Answer::failure(dto.message());
    if (dto->password != dto->confirm_password) return Answer::failure("password not match");
    auto hash = auth::make_password(dto->password);
    if (!hash) {
        log::file_println("Password encryption failed : " + hash.message());
        return Answer::failure(kCreationFailed);
    }
    auto created = store_.create_sole_account(dto->user_name, *hash);
    if (!created) {
        log::file_println("Account creation failed : " + created.message());
        return Answer::failure(kCreationFailed);
    }
    if (!*created)
        return Answer::failure("The mining pool account already exists, please login with the existing account");
    return Answer::success("created successfully");
}

Answer Account::check_quv_account(std::string_view body) {
    auto dto = bind_quv_account(body);
    if (!dto) return Answer::failure(dto.message());
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (options_.lookup && options_.lookup(dto->quv_account)) return Answer::success("quv account is correct");
        std::this_thread::sleep_for(options_.lookup_pause);
    }
    return Answer::failure("Incorrect quv account");
}

Answer Account::Login(std::string_view body) {
    auto dto = bind_account(body);
    if (!dto) return Answer::failure(dto.message());
    auto account = store_.find_by_username(dto->user_name);
    if (!account) {
        log::error("Failed to query data by username" + account.message());
        auth::check_password_against_nothing(dto->password);  // no user costs what a wrong password costs
        return Answer::failure(kLoginFailed);
    }
    // The password is checked first, so that only its holder learns that the account is disabled.
    auto match = auth::verify_password(account->password, dto->password);
    if (!match) return Answer::failure(kLoginBusy);
    if (!*match) {
        log::error("Verification password error");
        return Answer::failure(kLoginFailed);
    }
    if (account->status.value_or(0) == 0) return Answer::failure(kAccountDisabled);
    auto token = auth::generate_token(account->id, account->username, options_.clock);
    if (!token) {
        log::error("Failed to generate token");
        return Answer::failure(kLoginFailed);
    }
    // Keys in sorted order: the answer is a map.
    nlohmann::ordered_json result{
        {"id", account->id}, {"token", *token}, {"token_type", "bearer"}, {"username", account->username}};
    return Answer::success(std::move(result));
}

Answer Account::delete_account_by_id(std::string_view id) {
    auto removed = store_.soft_delete(parse_account_id(id));
    if (!removed) {
        log::error("Failed to delete account by id" + removed.message());
        return Answer::failure("failed to delete");
    }
    return Answer::success("successfully deleted");
}

template <class SetPassword>
Answer Account::change_password(std::string_view body, SetPassword set_password) {
    auto dto = bind_modify_password(body);
    if (!dto) return Answer::failure(dto.message());
    if (dto->password != dto->confirm_password) return Answer::failure("The two passwords do not match");
    auto hash = auth::make_password(dto->password);
    if (!hash) {
        log::error("Password encryption failed" + hash.message());
        return Answer::failure(kCreationFailed);
    }
    Result<int64_t> changed = set_password(*hash);
    if (!changed) {
        log::error("Failed to change password" + changed.message());
        return Answer::failure("Failed to change password");
    }
    // No live account matched: nothing was changed, so success would be a false report.
    if (*changed == 0) return Answer::failure("Failed to change password");
    return Answer::success("password has been updated");
}

Answer Account::modify_password_by_id(std::string_view id, std::string_view body) {
    const int64_t account_id = parse_account_id(id);
    return change_password(body, [&](const std::string& hash) { return store_.set_password_by_id(account_id, hash); });
}

Answer Account::update_current_account_password(const std::optional<std::string>& user_name, std::string_view body) {
    const std::string name = user_name.value_or("");
    return change_password(body, [&](const std::string& hash) { return store_.set_password_by_username(name, hash); });
}

Answer Account::update_status_by_id(std::string_view id) {
    const int64_t account_id = parse_account_id(id);
    auto current = store_.read_status(account_id);
    if (!current) {
        log::error("Failed to query account data based on id" + current.message());
        return Answer::failure("fail to edit");
    }
    auto stored = store_.set_status(account_id, *current == 0 ? 1 : 0);
    if (!stored) {
        log::error("Failed to modify status based on id" + stored.message());
        return Answer::failure("update failed");
    }
    return Answer::success("update completed");
}

Answer Account::get_account_by_id(std::string_view id) {
    auto account = store_.find_by_id(parse_account_id(id));
    if (account) return Answer::success(vo_of(*account).to_json());
    log::error("Failed to query account information based on id" + account.message());
    // No such account: the zero record. A database failure is not reported as one.
    if (not_found(account.error())) return Answer::success(AccountVo{}.to_json());
    return Answer::failure("Failed to query account information based on id");
}

Answer Account::get_account_page(std::string_view page_number, std::string_view page_size, const std::string& username) {
    auto rows = store_.page(username, page_number, page_size);
    if (!rows) {
        log::error("query list failed" + rows.message());
        return Answer::failure("query list failed");
    }
    auto total = store_.count_matching(username);
    if (!total) {
        log::error("Query number failed" + total.message());
        return Answer::failure("Query number failed");
    }
    nlohmann::ordered_json data = nlohmann::ordered_json::array();
    for (const auto& row : *rows) data.push_back(vo_of(row).to_json());
    nlohmann::ordered_json result{{"data", std::move(data)},
                                  {"pageNumber", std::string(page_number)},
                                  {"pageSize", std::string(page_size)},
                                  {"total", *total}};
    return Answer::success(std::move(result));
}

Answer Account::get_account_info(const std::optional<std::string>& user_name) {
    if (!user_name) return Answer::success(nlohmann::ordered_json{{"username", ""}});
    auto account = store_.find_by_username(*user_name);
    if (!account) {
        log::error("Failed to query user info information based on id" + account.message());
        return Answer::failure("Failed to query user info information based on id");
    }
    CurrentUser user{std::to_string(account->id), account->created_at, account->updated_at, account->username};
    return Answer::success(user.to_json());
}

Answer Account::check_user() {
    auto live = store_.count_live();
    if (!live) {
        log::error("Failed to count accounts" + live.message());
        return Answer::failure("Failed to count accounts");
    }
    return Answer::success(nlohmann::ordered_json{{"exist_user", *live > 0}});
}

}  // namespace jox::api::account
