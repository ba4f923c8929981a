#include "api/profit/payout_handler.hpp"

namespace jox::api::profit {

web::Answer PayoutHandler::list_payout(web::Context&) { return web::fail("not implemented", 501); }
web::Answer PayoutHandler::sum_payout(web::Context&) { return web::fail("not implemented", 501); }

}  // namespace jox::api::profit
