#include "api/pool/pool_routes.hpp"

#include <memory>

namespace jox::api::pool {

std::vector<web::RouteRow<MinerPool>> pool_routes() {
    using enum web::Access;
    return {
        {"GET", "miner_pool_info", open, &MinerPool::miner_pool_info, web::Lane::slow},
        {"POST", "register_quv_account", login, &MinerPool::register_quv_account, web::Lane::slow},
        {"POST", "upload_quv_key_auth", login, &MinerPool::upload_quv_key_auth, web::Lane::slow},
        {"GET", "get_publish_address", open, &MinerPool::get_publish_address},
        {"POST", "upload_publish_address", login, &MinerPool::update_publish_address},
        {"GET", "get_proceed_rate", open, &MinerPool::get_proceed_rate},
        {"POST", "update_proceed_rate", login, &MinerPool::update_proceed_rate},
    };
}

void register_routes(web::RouterGroup& api, const service::Services& services) {
    web::add_routes(api, "minerPool", std::make_shared<MinerPool>(services), pool_routes(), services.login_check);
}

}  // namespace jox::api::pool
