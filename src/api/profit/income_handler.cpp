/*
 * Answers the income queries: the request becomes a filter plus a time range or stamp, the income
 * service does the reading, and the result is wrapped as a web answer. A failed read ends the
 * request with a logged failure, and sums leave as text, not as JSON numbers.
 */
#include "api/profit/income_handler.hpp"

#include "api/profit/profit_requests.hpp"
#include "db/json.hpp"
#include "frame/json.hpp"
#include "web/paging.hpp"

namespace jox::api::profit {

web::Answer IncomeHandler::list_income(const ListIncomeReq& req) {
    PageInfo page = req.page();
    // Must run before page is read below: it corrects page_number and page_size in place, so the
    // answer reports the page really used.
    const int64_t offset = page.get_offset();
    auto listed = svc_.list_income(req.get_model(), req.time_from.instant, req.time_to.instant, offset,
                                   page.get_limit());
    if (!listed) return web::fail_logged(listed.message(), listed.error());
    return web::ok(
        web::numbered_page_answer(page.page_number, page.page_size, listed->total, "data", db::to_json(listed->rows)));
}

web::Answer IncomeHandler::sum_income(const ListIncomeReq& req) {
    auto sum = svc_.sum_income(req.get_model(), req.time_from.instant, req.time_to.instant);
    if (!sum) return web::fail_logged(sum.message(), sum.error());
    return web::ok(sum->to_string());
}

web::Answer IncomeHandler::sum_income_group(const SumIncomeGroupReq& req) {
    jox::profit::ZonedTime stamp = req.time_stamp;
    // Without a stamp the present time is taken, cut down to whole microseconds to fit the
    // database timestamp; only the instant is replaced.
    if (stamp.is_zero()) stamp.instant = db::Timestamp(std::chrono::floor<db::Micros::duration>(services_.now()));
    auto sums = svc_.sum_income_group(req.get_model(), stamp, req.group_type);
    if (!sums) return web::fail_logged(sums.message(), sums.error());
    Json buckets = Json::array();
    for (const auto& s : *sums) {
        buckets.push_back(Json{{"name", s.bucket.name},
                               {"quantity", s.quantity.to_string()},
                               {"timeFrom", s.bucket.range.from.to_rfc3339()},
                               {"timeTo", s.bucket.range.to.to_rfc3339()}});
    }
    return web::ok(std::move(buckets));
}

}  // namespace jox::api::profit
