#pragma once
// IncomeHandler: the pool's incomes, listed, summed and summed per period.
#include "profit/income_service.hpp"
#include "service/services.hpp"
#include "web/answer.hpp"

namespace jox::api::profit {

class IncomeHandler {
public:
    explicit IncomeHandler(service::Services services) : services_(std::move(services)), svc_(services_.db()) {}

    web::Answer list_income(web::Context& ctx);
    web::Answer sum_income(web::Context& ctx);
    web::Answer sum_income_group(web::Context& ctx);

protected:
    service::Services services_;
    jox::profit::IncomeService svc_;
};

}  // namespace jox::api::profit
