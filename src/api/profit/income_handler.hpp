#pragma once
// IncomeHandler: the pool's incomes, listed, summed and summed per period.
#include "service/services.hpp"
#include "web/answer.hpp"

namespace jox::api::profit {

class IncomeHandler {
public:
    explicit IncomeHandler(service::Services services) : services_(std::move(services)) {}

    web::Answer list_income(web::Context& ctx);
    web::Answer sum_income(web::Context& ctx);
    web::Answer sum_income_group(web::Context& ctx);

protected:
    service::Services services_;
};

}  // namespace jox::api::profit
