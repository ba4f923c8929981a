#include "api/provider/order_views.hpp"

namespace jox::api::provider {

web::Answer ProviderOrderViews::get_purchased_order(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderOrderViews::get_selling_order(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderOrderViews::get_selling_order_search(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderOrderViews::get_selling_order_by_id(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderOrderViews::get_ans_challenge_by_order_id(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderOrderViews::get_arbitration_by_order_id(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderOrderViews::get_merkle_by_order_id(web::Context&) { return web::fail("not implemented", 501); }

}  // namespace jox::api::provider
