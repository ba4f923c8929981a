/*
 * Turns the account records into JSON, with times as Unix seconds; AccountVo uses keys such as
 * createdAt, CurrentUser uses created_at and carries its id as text.
 */
#include "api/account/account_dto.hpp"

#include "frame/json.hpp"

namespace jox::api::account {
Json AccountVo::to_json() const {
    return {{"id", id},
            {"createdAt", created_at.unix_seconds()},
            {"updatedAt", updated_at.unix_seconds()},
            {"username", username},
            {"status", status}};
}

Json CurrentUser::to_json() const {
    return {{"id", id},
            {"created_at", created_at.unix_seconds()},
            {"updated_at", updated_at.unix_seconds()},
            {"username", user_name}};
}

}  // namespace jox::api::account
