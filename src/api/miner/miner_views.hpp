#pragma once
// MinerViews: the pool account's position on the chain (balances, asset records, rates, prices, the
// inner market, an order's buyer account) and the two acts of the group: withdrawing a bill's incentive
// and asking for an order's collection.
#include <cstdint>
#include <string>

#include "service/services.hpp"
#include "web/answer.hpp"
#include "web/bind.hpp"

namespace jox::api::miner {

struct GetClaimItem {
    std::string order_id;
    static auto binding() { return web::fields(web::field("order_id", &GetClaimItem::order_id)); }
};

struct GetIncentiveItem {
    std::string bill_id;
    static auto binding() { return web::fields(web::field("bill_id", &GetIncentiveItem::bill_id)); }
};

struct GetBillIncentiveDetailItem {
    std::string bill_id;
    std::string start_time;  // "YYYY-MM-DD"
    std::string end_time;    // "YYYY-MM-DD"
    static auto binding() {
        return web::fields(web::field("bill_id", &GetBillIncentiveDetailItem::bill_id),
                           web::field("start_time", &GetBillIncentiveDetailItem::start_time),
                           web::field("end_time", &GetBillIncentiveDetailItem::end_time));
    }
};

struct GetOrderAccountItem {
    static constexpr bool kJsonBody = true;
    int64_t order_id = 0;
    static auto binding() { return web::fields(web::field("order_id", &GetOrderAccountItem::order_id)); }
};

class MinerViews {
public:
    // `services` belongs to the group and outlives this area.
    explicit MinerViews(const service::Services& services) : services_(services) {}

    web::Answer get_balance(web::Context& ctx);
    web::Answer get_order_account_fun(const GetOrderAccountItem& item);
    web::Answer get_bm_rate(web::Context& ctx);
    web::Answer get_rate_info(web::Context& ctx);
    web::Answer get_quv_asset(web::Context& ctx);
    web::Answer get_quv_asset_record(web::Context& ctx);
    web::Answer get_bm_price(web::Context& ctx);
    web::Answer get_incentive(const GetIncentiveItem& item);
    web::Answer get_claim(const GetClaimItem& item);
    web::Answer get_inner_marker(web::Context& ctx);
    web::Answer get_bill_incentive_detail(const GetBillIncentiveDetailItem& item, web::Context& ctx);

private:
    const service::Services& services_;
};

}  // namespace jox::api::miner
