/*
 * Binds the miner handlers to their paths and to the login check. Registrations, heartbeat, stored
 * items and payouts are open, while the miner list and both removals need a login. The slow lane
 * holds the four handlers that call out to an object store, the chain, a storage probe or the
 * daemon.
 */
#include "api/manage/manage_routes.hpp"

#include <memory>

namespace jox::api::manage {

std::vector<web::RouteRow<MinerManage>> manage_routes() {
    using enum web::Access;
    return {
        {"POST", "miner_register", open, &MinerRegistry::miner_register, web::Lane::slow},
        {"POST", "pellam_miner_register", open, &MinerRegistry::pellam_miner_register, web::Lane::slow},
        {"POST", "miner_heartbeat", open, &MinerRegistry::miner_heartbeat, web::Lane::slow},
        {"GET", "miner", login, &MinerRegistry::get_miners},
        {"POST", "order_storage_info", open, &MinerRegistry::get_order_storage_info, web::Lane::slow},
        {"DELETE", "miner/:id", login, &MinerRegistry::delete_miner_by_id},
        {"POST", "get_miner_reward", open, &MinerRegistry::miner_reward},
        {"DELETE", "pellam_miner/:peer_id", login, &MinerRegistry::delete_miner_by_peer_id},
    };
}

void register_routes(web::RouterGroup& api, const service::Services& services) {
    web::add_routes(api, "minerManage", std::make_shared<MinerManage>(services), manage_routes(), services.login_check);
}

}  // namespace jox::api::manage
