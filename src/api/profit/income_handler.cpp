#include "api/profit/income_handler.hpp"

namespace jox::api::profit {

web::Answer IncomeHandler::list_income(web::Context&) { return web::fail("not implemented", 501); }
web::Answer IncomeHandler::sum_income(web::Context&) { return web::fail("not implemented", 501); }
web::Answer IncomeHandler::sum_income_group(web::Context&) { return web::fail("not implemented", 501); }

}  // namespace jox::api::profit
