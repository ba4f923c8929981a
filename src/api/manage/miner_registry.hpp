#pragma once
// MinerRegistry: handlers of the `minerManage` routes.
#include "service/services.hpp"
#include "web/answer.hpp"

namespace jox::api::manage {

class MinerRegistry {
public:
    explicit MinerRegistry(service::Services services) : services_(std::move(services)) {}

    web::Answer miner_register(web::Context& ctx);
    web::Answer pellam_miner_register(web::Context& ctx);
    web::Answer miner_heartbeat(web::Context& ctx);
    web::Answer get_miners(web::Context& ctx);
    web::Answer get_order_storage_info(web::Context& ctx);
    web::Answer delete_miner_by_id(web::Context& ctx);
    web::Answer miner_reward(web::Context& ctx);
    web::Answer delete_miner_by_peer_id(web::Context& ctx);

protected:
    service::Services services_;
};

}  // namespace jox::api::manage
