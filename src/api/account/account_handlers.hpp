#pragma once
// The handlers of the account routes, apart from the router: each takes the request's parts it needs
// and answers status, message and result for the response envelope.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/account/account_store.hpp"
#include "api/account/chain_account_lookup.hpp"
#include "auth/token.hpp"
#include "db/database.hpp"

namespace jox::api::account {

struct Answer {
    int status = 200;
    std::string message = "Response success";
    nlohmann::ordered_json result;  // null unless set

    static Answer success(nlohmann::ordered_json result) { return Answer{200, "Response success", std::move(result)}; }
    static Answer failure(std::string message) { return Answer{400, std::move(message), nullptr}; }
};

struct AccountOptions {
    ChainAccountLookup lookup = look_up_chain_account;
    auth::UnixClock clock;                                      // token issue time; default: the system clock
    std::chrono::milliseconds lookup_pause{100};                // pause after each failed chain lookup
};

// The eleven handlers of the account routes.
class Account {
public:
    explicit Account(db::Database& db, AccountOptions options = {});

    Answer register_account(std::string_view body);
    Answer check_quv_account(std::string_view body);
    Answer Login(std::string_view body);
    Answer delete_account_by_id(std::string_view id);
    Answer modify_password_by_id(std::string_view id, std::string_view body);
    Answer update_current_account_password(const std::optional<std::string>& user_name, std::string_view body);
    Answer update_status_by_id(std::string_view id);
    Answer get_account_by_id(std::string_view id);
    Answer get_account_page(std::string_view page_number, std::string_view page_size, const std::string& username);
    Answer get_account_info(const std::optional<std::string>& user_name);
    Answer check_user();

private:
    template <class SetPassword>
    Answer change_password(std::string_view body, SetPassword set_password);

    AccountStore store_;
    AccountOptions options_;
};

// The :id path parameter as a decimal integer; anything else is 0, which matches no account.
int64_t parse_account_id(std::string_view text);

}  // namespace jox::api::account
