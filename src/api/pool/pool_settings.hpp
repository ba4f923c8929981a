#pragma once
// PoolSettings: handlers of the `minerPool` routes.
#include "service/services.hpp"
#include "web/answer.hpp"

namespace jox::api::pool {

class PoolSettings {
public:
    explicit PoolSettings(service::Services services) : services_(std::move(services)) {}

    web::Answer miner_pool_info(web::Context& ctx);
    web::Answer register_quv_account(web::Context& ctx);
    web::Answer upload_quv_key_auth(web::Context& ctx);
    web::Answer get_publish_address(web::Context& ctx);
    web::Answer update_publish_address(web::Context& ctx);
    web::Answer get_proceed_rate(web::Context& ctx);
    web::Answer update_proceed_rate(web::Context& ctx);

protected:
    service::Services services_;
};

}  // namespace jox::api::pool
