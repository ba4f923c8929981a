#pragma once
// Request records of the `minerManage` routes (JSON bodies; no field is required).
#include <cstdint>
#include <string>
#include <tuple>

#include "web/bind.hpp"

namespace jox::api::manage {

// What both kinds of registration carry, copied alike into the miner's row.
struct MinerRegistration {
    std::string ipaddress;
    std::string space;
    std::string miner_type;
    std::string access_key;
    std::string secret_key;
    int64_t weight = 0;
    std::string bucket;
    std::string quv_account;
    std::string address;

    // Each registration's binding puts its own fields around these so that its number and flag fields
    // keep one order (weight before port; is_pin, expire_on_week, then weight): of a form's values that
    // do not read, the first in that order is named.
    static auto registration_fields() {
        using R = MinerRegistration;
        return web::fields(web::field("ipaddress", &R::ipaddress), web::field("space", &R::space),
                           web::field("miner_type", &R::miner_type), web::field("access_key", &R::access_key),
                           web::field("secret_key", &R::secret_key), web::field("weight", &R::weight),
                           web::field("bucket", &R::bucket), web::field("quv_account", &R::quv_account),
                           web::field("address", &R::address));
    }
};

// An object-storage miner's registration.
struct MinerRegisterItem : MinerRegistration {
    static constexpr bool kJsonBody = true;
    int64_t port = 0;

    static auto binding() {
        return std::tuple_cat(registration_fields(), web::fields(web::field("port", &MinerRegisterItem::port)));
    }
};

// A peer-to-peer miner's registration.
struct PMinerRegisterItem : MinerRegistration {
    static constexpr bool kJsonBody = true;
    bool is_pin = false;
    std::string pin_size;
    int64_t expire_on_week = 0;
    std::string stake_asset;
    std::string peer_id;
    std::string rpc;
    std::string token_key;
    std::string pellam_id;

    static auto binding() {
        using R = PMinerRegisterItem;
        return std::tuple_cat(
            web::fields(web::field("is_pin", &R::is_pin), web::field("pin_size", &R::pin_size),
                        web::field("expire_on_week", &R::expire_on_week), web::field("stake_asset", &R::stake_asset),
                        web::field("peer_id", &R::peer_id), web::field("rpc", &R::rpc),
                        web::field("token_key", &R::token_key), web::field("pellam_id", &R::pellam_id)),
            registration_fields());
    }
};

// The heartbeat: only the address is used.
struct MinerHeartbeatItem {
    static constexpr bool kJsonBody = true;
    std::string ipaddress;
    std::string address;
    std::string miner_type;

    static auto binding() {
        using R = MinerHeartbeatItem;
        return web::fields(web::field("ipaddress", &R::ipaddress), web::field("address", &R::address),
                           web::field("miner_type", &R::miner_type));
    }
};

// A miner's payouts; the address is not used.
struct MinerRewardItem {
    static constexpr bool kJsonBody = true;
    std::string peer_id;
    std::string address;
    std::string miner_type;

    static auto binding() {
        using R = MinerRewardItem;
        return web::fields(web::field("peer_id", &R::peer_id), web::field("address", &R::address),
                           web::field("miner_type", &R::miner_type));
    }
};

// The daemon's stored items of one order.
struct GetOrderStorageInfoItem {
    static constexpr bool kJsonBody = true;
    std::string order_id;

    static auto binding() { return web::fields(web::field("order_id", &GetOrderStorageInfoItem::order_id)); }
};

}  // namespace jox::api::manage
