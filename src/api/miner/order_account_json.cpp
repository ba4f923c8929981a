/*
 * Turns a chain account record into its JSON form, starting with a zero id and zero timestamps and
 * building each permission's threshold and weighted keys in a helper.
 */
#include "api/miner/order_account_json.hpp"

#include "db/time.hpp"
#include "frame/json.hpp"

namespace jox::api::miner {
namespace {

Json permission_json(const chain::Permissions& p) {
    Json linked = Json::array();
    // Only the number of linked actions is carried over: two of them come out as two empty
    // objects.
    for (std::size_t i = 0; i < p.linked_actions.size(); ++i) linked.push_back(Json::object());
    Json keys = Json::array();
    for (const auto& k : p.required_auth.keys) keys.push_back(Json{{"key", k.key}, {"weight", k.weight}});
    return Json{{"perm_name", p.perm_name},
                {"parent", p.parent},
                {"linked_actions", std::move(linked)},
                {"required_auth", Json{{"threshold", p.required_auth.threshold}, {"keys", std::move(keys)}}}};
}

}  // namespace

Json order_account_json(const chain::OrderAccount& account) {
    const std::string zero_time = db::Timestamp().to_rfc3339();
    Json permissions = nullptr;  // an account without permissions (the empty record) has none to list
    // The first push_back turns the null into an array, so an account with permissions gets a list
    // and one without them keeps null, not an empty list.
    for (const auto& p : account.permissions) permissions.push_back(permission_json(p));
    return Json{{"id", 0},
                {"createdAt", zero_time},
                {"updatedAt", zero_time},
                {"memo", account.memo},
                {"account_name", account.account_name},
                {"head_block_num", account.head_block_num},
                {"head_block_time", account.head_block_time},
                {"privileged", account.privileged},
                {"last_code_update", account.last_code_update},
                {"permissions", std::move(permissions)}};
}

}  // namespace jox::api::miner
