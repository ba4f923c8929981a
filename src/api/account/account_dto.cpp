#include "api/account/account_dto.hpp"

namespace jox::api::account {
nlohmann::ordered_json AccountVo::to_json() const {
    return {{"id", id},
            {"createdAt", created_at.unix_seconds()},
            {"updatedAt", updated_at.unix_seconds()},
            {"username", username},
            {"status", status}};
}

nlohmann::ordered_json CurrentUser::to_json() const {
    return {{"id", id},
            {"created_at", created_at.unix_seconds()},
            {"updated_at", updated_at.unix_seconds()},
            {"username", user_name}};
}

}  // namespace jox::api::account
