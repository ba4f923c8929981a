#include "api/provider/bill_views.hpp"

namespace jox::api::provider {

web::Answer ProviderBillViews::get_bills(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderBillViews::get_un_bills(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderBillViews::get_bill_by_id(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderBillViews::get_bill_search(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderBillViews::get_bill_failed_challenge(web::Context&) { return web::fail("not implemented", 501); }

}  // namespace jox::api::provider
