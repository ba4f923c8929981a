/*
 * Holds the income endpoints' state: a copy of the shared services and an income service working
 * on their database.
 */
#pragma once
// IncomeHandler: the pool's incomes, listed, summed and summed per period.
#include "api/profit/profit_requests.hpp"
#include "profit/income_service.hpp"
#include "service/services.hpp"
#include "web/answer.hpp"

namespace jox::api::profit {

class IncomeHandler {
public:
    explicit IncomeHandler(service::Services services) : services_(std::move(services)), svc_(services_.db()) {}

    web::Answer list_income(const ListIncomeReq& req);
    web::Answer sum_income(const ListIncomeReq& req);
    web::Answer sum_income_group(const SumIncomeGroupReq& req);

protected:
    // Must stay declared before svc_: members are built in this order, and svc_ is made from
    // services_.db().
    service::Services services_;
    jox::profit::IncomeService svc_;
};

}  // namespace jox::api::profit
