#pragma once
// MinerViews: handlers of the `miner` routes.
#include "service/services.hpp"
#include "web/answer.hpp"

namespace jox::api::miner {

class MinerViews {
public:
    explicit MinerViews(service::Services services) : services_(std::move(services)) {}

    web::Answer get_balance(web::Context& ctx);
    web::Answer get_order_account_fun(web::Context& ctx);
    web::Answer get_bm_rate(web::Context& ctx);
    web::Answer get_rate_info(web::Context& ctx);
    web::Answer get_quv_asset(web::Context& ctx);
    web::Answer get_quv_asset_record(web::Context& ctx);
    web::Answer get_bm_price(web::Context& ctx);
    web::Answer get_incentive(web::Context& ctx);
    web::Answer get_claim(web::Context& ctx);
    web::Answer get_inner_marker(web::Context& ctx);
    web::Answer get_bill_incentive_detail(web::Context& ctx);

protected:
    service::Services services_;
};

}  // namespace jox::api::miner
