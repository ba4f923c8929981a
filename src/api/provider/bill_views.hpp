#pragma once
// ProviderBillViews: the pool's bills with their figures (lists, searches, one bill, failed answers).
#include "api/provider/bill_item.hpp"
#include "service/services.hpp"
#include "web/answer.hpp"

namespace jox::api::provider {

class ProviderBillViews {
public:
    // `services` belongs to the group and outlives this area.
    explicit ProviderBillViews(const service::Services& services) : services_(services) {}

    // Active bills, a page, each with its order count.
    web::Answer get_bills(web::Context& ctx);
    // Withdrawn bills with every figure.
    web::Answer get_un_bills(const GetBillSearchItem& search, web::Context& ctx);
    web::Answer get_bill_by_id(web::Context& ctx);
    // Active bills with every figure.
    web::Answer get_bill_search(const GetBillSearchItem& search, web::Context& ctx);
    // Failed challenge answers of one bill, a page.
    web::Answer get_bill_failed_challenge(web::Context& ctx);
    // The pool's active bills, respectively its unmatched bills about to expire, from the history indexer
    // (no route).
    web::Answer get_bill(web::Context& ctx);
    web::Answer get_un_bill(web::Context& ctx);

private:
    const service::Services& services_;
};

}  // namespace jox::api::provider
