#pragma once
// MinerRegistry: handlers of the `minerManage` routes: registrations of object-storage and
// peer-to-peer miners, the heartbeat, the miner list, a miner's payouts, an order's stored items and
// the removals.
#include <chrono>
#include <string>

#include "api/manage/manage_records.hpp"
#include "api/manage/miner_store.hpp"
#include "service/services.hpp"
#include "web/answer.hpp"

namespace jox::api::manage {

class MinerRegistry {
public:
    // `services` belongs to the group and outlives this area.
    explicit MinerRegistry(const service::Services& services) : services_(services), store_(services.db()) {}

    web::Answer miner_register(const MinerRegisterItem& item);
    web::Answer pellam_miner_register(const PMinerRegisterItem& item);
    web::Answer miner_heartbeat(const MinerHeartbeatItem& item);
    web::Answer get_miners(web::Context& ctx);
    web::Answer get_order_storage_info(const GetOrderStorageInfoItem& item);
    web::Answer delete_miner_by_id(web::Context& ctx);
    web::Answer miner_reward(const MinerRewardItem& item, web::Context& ctx);
    web::Answer delete_miner_by_peer_id(web::Context& ctx);

private:
    const service::Services& services_;
    MinerStore store_;  // the registry's one store over miner_config and the tables its lists read

private:
    // The chain-account check of both registrations: empty when the account passes, else the refusal.
    std::optional<web::Answer> refuse_quv_account(const std::string& quv_account) const;
};

}  // namespace jox::api::manage
