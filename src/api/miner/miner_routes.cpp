/*
 * Binds the paths of the miner group to the handlers of MinerViews and registers them on the
 * router. The table holds method, path, access, handler and, where given, the lane; registration
 * hands it over together with one shared handler object and the login check.
 */
#include "api/miner/miner_routes.hpp"

#include <memory>

namespace jox::api::miner {

std::vector<web::RouteRow<Miner>> miner_routes() {
    using enum web::Access;
    // Only get_incentive, which pushes a transaction, asks for a login. Rows that name no lane
    // take the row type's default.
    return {
        {"GET", "get_balance", open, &MinerViews::get_balance, web::Lane::slow},
        {"POST", "get_order_account", open, &MinerViews::get_order_account_fun, web::Lane::slow},
        {"GET", "get_bm_rate", open, &MinerViews::get_bm_rate, web::Lane::slow},
        {"GET", "get_rate_info", open, &MinerViews::get_rate_info, web::Lane::slow},
        {"GET", "get_quv_asset", open, &MinerViews::get_quv_asset, web::Lane::slow},
        {"GET", "get_quv_asset_record", open, &MinerViews::get_quv_asset_record},
        {"GET", "get_bm_price", open, &MinerViews::get_bm_price, web::Lane::slow},
        {"POST", "get_incentive", login, &MinerViews::get_incentive},
        {"POST", "get_claim", open, &MinerViews::get_claim, web::Lane::slow},
        {"GET", "get_inner_marker", open, &MinerViews::get_inner_marker, web::Lane::slow},
        {"POST", "get_incentive_detail", open, &MinerViews::get_bill_incentive_detail},
    };
}

void register_routes(web::RouterGroup& api, const service::Services& services) {
    web::add_routes(api, "miner", std::make_shared<Miner>(services), miner_routes(), services.login_check);
}

}  // namespace jox::api::miner
