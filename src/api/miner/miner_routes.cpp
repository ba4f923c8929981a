#include "api/miner/miner_routes.hpp"

#include <memory>

namespace jox::api::miner {

std::vector<web::RouteRow<Miner>> miner_routes() {
    using enum web::Access;
    return {
        {"GET", "get_balance", open, &Miner::get_balance, web::Lane::slow},
        {"POST", "get_order_account", open, &Miner::get_order_account_fun, web::Lane::slow},
        {"GET", "get_bm_rate", open, &Miner::get_bm_rate, web::Lane::slow},
        {"GET", "get_rate_info", open, &Miner::get_rate_info, web::Lane::slow},
        {"GET", "get_quv_asset", open, &Miner::get_quv_asset, web::Lane::slow},
        {"GET", "get_quv_asset_record", open, &Miner::get_quv_asset_record},
        {"GET", "get_bm_price", open, &Miner::get_bm_price, web::Lane::slow},
        {"POST", "get_incentive", login, &Miner::get_incentive},
        {"POST", "get_claim", open, &Miner::get_claim, web::Lane::slow},
        {"GET", "get_inner_marker", open, &Miner::get_inner_marker, web::Lane::slow},
        {"POST", "get_incentive_detail", open, &Miner::get_bill_incentive_detail},
    };
}

void register_routes(web::RouterGroup& api, const service::Services& services) {
    web::add_routes(api, "miner", std::make_shared<Miner>(services), miner_routes(), services.login_check);
}

}  // namespace jox::api::miner
