/*
 * Turns bound profit queries into page bounds and into filter records for the services; fields
 * that a request lacks keep the filter's own defaults.
 */
#include "api/profit/profit_requests.hpp"

#include <limits>

#include "frame/json.hpp"

namespace jox::api::profit {

int64_t PageInfo::get_limit() {
    if (page_size <= 0) page_size = kDefaultPageSize;
    if (page_size > kMaxPageSize) page_size = kMaxPageSize;
    return page_size;
}

int64_t PageInfo::get_offset() {
    if (page_number <= 0) page_number = 1;
    const int64_t limit = get_limit();
    // Guards the product below against overflow; both corrections above are needed, since they
    // keep the limit at 1 or more and page_number - 1 at 0 or more. Page 3 with size 500 gives
    // limit 100 and offset 200.
    if (page_number - 1 > std::numeric_limits<int64_t>::max() / limit) return std::numeric_limits<int64_t>::max();
    return (page_number - 1) * limit;
}

namespace {

jox::profit::Income income_filter(int64_t id, int64_t bill_id, int64_t order_id, const std::string& trx_id,
                                  const std::string& type) {
    jox::profit::Income filter;
    filter.id = id;
    filter.bill_id = bill_id;
    filter.order_id = order_id;
    filter.trx_id = trx_id;
    filter.i_type = type;
    return filter;
}

}  // namespace

jox::profit::Income ListIncomeReq::get_model() const { return income_filter(id, bill_id, order_id, trx_id, type); }

jox::profit::Income SumIncomeGroupReq::get_model() const { return income_filter(id, bill_id, order_id, trx_id, type); }

jox::profit::Payout ListPayoutReq::get_model() const {
    jox::profit::Payout filter;
    filter.id = id;
    filter.bill_id = bill_id;
    filter.order_id = order_id;
    filter.user_id = user_id;
    return filter;
}

}  // namespace jox::api::profit
