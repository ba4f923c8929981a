#include "api/provider/bill_write.hpp"

namespace jox::api::provider {

web::Answer ProviderBills::bill(web::Context&) { return web::fail("not implemented", 501); }
web::Answer ProviderBills::un_bill(web::Context&) { return web::fail("not implemented", 501); }

}  // namespace jox::api::provider
