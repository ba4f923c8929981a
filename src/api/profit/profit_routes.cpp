/*
 * Ties the profit paths to their handlers: each table row names method, path, access and member
 * function, and register_routes mounts both tables under one group.
 */
#include "api/profit/profit_routes.hpp"

#include <memory>

namespace jox::api::profit {

// The using enum keeps the short access names inside this function; the empty path is the list
// itself.
std::vector<web::RouteRow<IncomeHandler>> income_routes() {
    using enum web::Access;
    return {
        {"GET", "", open, &IncomeHandler::list_income},
        {"GET", "sum", open, &IncomeHandler::sum_income},
        {"GET", "sumgroup", open, &IncomeHandler::sum_income_group},
    };
}

std::vector<web::RouteRow<PayoutHandler>> payout_routes() {
    using enum web::Access;
    return {
        {"GET", "", open, &PayoutHandler::list_payout},
        {"GET", "sum", open, &PayoutHandler::sum_payout},
    };
}

// One handler object serves a whole table and is held by shared pointer, so it can outlive this
// call.
void register_routes(web::RouterGroup& api, const service::Services& services) {
    web::RouterGroup group = api.group("profit");
    web::add_routes(group, "income", std::make_shared<IncomeHandler>(services), income_routes(), services.login_check);
    web::add_routes(group, "payout", std::make_shared<PayoutHandler>(services), payout_routes(), services.login_check);
}

}  // namespace jox::api::profit
