#pragma once
// The route group `profit`: incomes under profit/income, payouts under profit/payout.
#include <vector>

#include "api/profit/income_handler.hpp"
#include "api/profit/payout_handler.hpp"
#include "service/services.hpp"
#include "web/route_table.hpp"

namespace jox::api::profit {

std::vector<web::RouteRow<IncomeHandler>> income_routes();
std::vector<web::RouteRow<PayoutHandler>> payout_routes();

void register_routes(web::RouterGroup& api, const service::Services& services);

}  // namespace jox::api::profit
