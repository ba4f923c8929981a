/*
 * Answers the payout queries the way the income handler does: filter and time range go to the
 * payout service, and rows or a sum come back as a web answer, or a logged failure.
 */
#include "api/profit/payout_handler.hpp"

#include "api/profit/profit_requests.hpp"
#include "db/json.hpp"
#include "web/paging.hpp"

namespace jox::api::profit {

web::Answer PayoutHandler::list_payout(const ListPayoutReq& req) {
    PageInfo page = req.page();
    // Corrects page in place, so the limit passed next and the page figures in the answer agree.
    const int64_t offset = page.get_offset();
    auto listed = svc_.list_payout(req.get_model(), req.time_from.instant, req.time_to.instant, offset,
                                   page.get_limit());
    if (!listed) return web::fail_logged(listed.message(), listed.error());
    return web::ok(web::numbered_page_answer(page.page_number, page.page_size, listed->total, "payouts",
                                             db::to_json(listed->rows)));
}

web::Answer PayoutHandler::sum_payout(const ListPayoutReq& req) {
    auto sum = svc_.sum_payout(req.get_model(), req.time_from.instant, req.time_to.instant);
    if (!sum) return web::fail_logged(sum.message(), sum.error());
    return web::ok(sum->to_string());
}

}  // namespace jox::api::profit
