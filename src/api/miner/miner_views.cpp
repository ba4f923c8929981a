#include "api/miner/miner_views.hpp"

namespace jox::api::miner {

web::Answer MinerViews::get_balance(web::Context&) { return web::fail("not implemented", 501); }
web::Answer MinerViews::get_order_account_fun(web::Context&) { return web::fail("not implemented", 501); }
web::Answer MinerViews::get_bm_rate(web::Context&) { return web::fail("not implemented", 501); }
web::Answer MinerViews::get_rate_info(web::Context&) { return web::fail("not implemented", 501); }
web::Answer MinerViews::get_quv_asset(web::Context&) { return web::fail("not implemented", 501); }
web::Answer MinerViews::get_quv_asset_record(web::Context&) { return web::fail("not implemented", 501); }
web::Answer MinerViews::get_bm_price(web::Context&) { return web::fail("not implemented", 501); }
web::Answer MinerViews::get_incentive(web::Context&) { return web::fail("not implemented", 501); }
web::Answer MinerViews::get_claim(web::Context&) { return web::fail("not implemented", 501); }
web::Answer MinerViews::get_inner_marker(web::Context&) { return web::fail("not implemented", 501); }
web::Answer MinerViews::get_bill_incentive_detail(web::Context&) { return web::fail("not implemented", 501); }

}  // namespace jox::api::miner
